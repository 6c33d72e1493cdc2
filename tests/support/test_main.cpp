// The main of every test program. A program holds the tests of one test folder; each CTest entry
// (one per former program name, so that `ctest -R NAME` selects it) runs the tests of the sources
// it names:
//     tests_game_objects --velk_sources=tests/game/objects/halos_test.cpp,tests/game/objects/...
// Without --velk_sources the program runs every test it holds. GoogleTest's own options apply on
// top of the selection (--gtest_filter narrows it, --gtest_list_tests lists it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kSourcesOption = "--velk_sources=";

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// GoogleTest's filter syntax: ':'-separated patterns with '*' and '?', and after a '-' the
// patterns that exclude.
bool glob_match(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool filter_match(const std::string& filter, const std::string& name) {
  const size_t dash = filter.find('-');
  const std::string positive = dash == std::string::npos ? filter : filter.substr(0, dash);
  const std::string negative = dash == std::string::npos ? "" : filter.substr(dash + 1);
  bool selected = positive.empty();
  for (const std::string& pattern : split(positive, ':')) {
    if (glob_match(pattern, name)) selected = true;
  }
  for (const std::string& pattern : split(negative, ':')) {
    if (glob_match(pattern, name)) selected = false;
  }
  return selected;
}

bool from_sources(const char* file, const std::vector<std::string>& sources) {
  const std::string_view path(file);
  for (const std::string& source : sources) {
    if (path == source) return true;
    if (path.size() > source.size() && path.ends_with(source) &&
        path[path.size() - source.size() - 1] == '/')
      return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> sources;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.starts_with(kSourcesOption)) {
      for (std::string& source : split(arg.substr(kSourcesOption.size()), ',')) sources.push_back(source);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  testing::InitGoogleTest(&argc, argv);
  if (sources.empty()) return RUN_ALL_TESTS();

  // The selection as one filter of full names: whole suites where every test of a suite is
  // selected, single tests otherwise.
  const std::string user_filter = GTEST_FLAG_GET(filter);
  testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  std::string filter;
  size_t selected = 0;
  std::set<std::string> files_seen;
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    std::vector<std::string> names;
    int total = suite.total_test_count();
    for (int t = 0; t < total; ++t) {
      const testing::TestInfo& info = *suite.GetTestInfo(t);
      if (!from_sources(info.file(), sources)) continue;
      files_seen.insert(info.file());
      const std::string name = std::string(suite.name()) + "." + info.name();
      if (filter_match(user_filter, name)) names.push_back(name);
    }
    if (names.empty()) continue;
    selected += names.size();
    if (static_cast<int>(names.size()) == total) {
      filter += std::string(suite.name()) + ".*:";
    } else {
      for (const std::string& name : names) filter += name + ":";
    }
  }
  if (files_seen.empty()) {
    std::fprintf(stderr, "%s holds no test from these sources:\n", argv[0]);
    for (const std::string& source : sources) std::fprintf(stderr, "  %s\n", source.c_str());
    return 1;
  }
  // Nothing selected (a --gtest_filter that matches none of these tests) runs nothing.
  GTEST_FLAG_SET(filter, selected == 0 ? std::string("-*") : filter);
  return RUN_ALL_TESTS();
}
