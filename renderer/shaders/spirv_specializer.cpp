/*
 * Makes variants of one SPIR-V module with fixed specialisation constants and, on request, folds
 * away the code those constants leave unreachable or unused. parse runs first and once per module:
 * it records where each instruction lies, links definitions to users and branches to labels, and
 * sorts the instructions so that operands come first. specialize then copies the words, patches
 * the constants and, when optimising, walks that order to evaluate values and resolve branches,
 * while counts of uses and incoming edges decide what is deleted. parse keeps a pointer to the
 * module's words, so they must outlive the last specialize call.
 */
#include "renderer/shaders/spirv_specializer.h"

#include <algorithm>
#include <climits>

#define SPV_ENABLE_UTILITY_CODE
#include <spirv/unified1/spirv.hpp>

#include "renderer/rhi/render_report.h"

namespace Vexel {

namespace {

constexpr uint32_t None = SpirvSpecializer::None;
constexpr uint32_t Deleted = 0xFFFFFFFFu; // every word of a deleted instruction
// The first word of an instruction has its word count in the high half and its opcode in the low
// half, so a two-word OpBranch (opcode 249) is 0x000200F9. The three-word OpSwitch has a selector
// and a default label but no cases.
constexpr uint32_t OpBranchWord = (2u << 16) | spv::OpBranch;
constexpr uint32_t OpSwitchWord = (3u << 16) | spv::OpSwitch;
constexpr uint32_t OpSelectionMergeWord = (3u << 16) | spv::OpSelectionMerge;

uint32_t opcodeOf(uint32_t word) { return word & 0xFFFFu; }
uint32_t wordCountOf(uint32_t word) { return word >> 16; }

// The two flags tell callers where the result id is: in word 2 when a result type comes before it,
// in word 1 otherwise.
void resultAndType(uint32_t opcode, bool &hasResult, bool &hasType) {
    hasResult = hasType = false;
    spv::HasResultAndType(spv::Op(opcode), &hasResult, &hasType);
}

// Inclusive opcode ranges; buildGraph fails on anything outside them, since uses hidden in an
// unknown layout could not be counted. An opcode with id operands that is added here needs an
// entry in layoutOf too, or its operands are neither checked nor counted.
bool isSupported(uint32_t op) {
    static constexpr uint16_t ranges[][2] = {
        {1, 1},     {3, 3},     {5, 6},     {10, 12},   {14, 17},   {19, 30},   {32, 33},   {41, 44},
        {46, 46},   {48, 50},   {54, 57},   {59, 59},   {61, 62},   {65, 65},   {71, 72},   {79, 84},
        {86, 100},  {103, 103}, {106, 106}, {109, 112}, {124, 124}, {126, 152}, {154, 155}, {164, 191},
        {194, 205}, {207, 209}, {245, 255}, {400, 400}};
    for (const auto &range : ranges) {
        if (op >= range[0] && op <= range[1]) return true;
    }
    return false;
}

// Relies on the opcodes from OpBranch (249) to OpUnreachable (255) all being block terminators.
bool isTerminator(uint32_t op) { return op >= spv::OpBranch && op <= spv::OpUnreachable; }

// Which words of an instruction are ids it uses: from word `first`, `count` operands (All: up
// to the end) every `step` words; the operand at position `skip` of that sequence is a literal
// (a string when skipString) and not counted.
struct Layout {
    static constexpr uint8_t All = 0xFF;
    static constexpr uint8_t NoSkip = 0xFF;
    uint8_t first = 0;
    uint8_t count = 0;
    uint8_t step = 1;
    uint8_t skip = NoSkip;
    bool skipString = false;
};

// Returns false for an opcode with no entry, which callers take as no operands to visit. Some ids
// are outside these layouts and handled elsewhere: the result type in word 1 (buildGraph), branch
// and merge labels (forEachLabel) and the parents of a phi (buildGraph and resolvePhi).
bool layoutOf(uint32_t op, Layout &layout) {
    auto set = [&](uint8_t first, uint8_t count, uint8_t step = 1, uint8_t skip = Layout::NoSkip,
                   bool skipString = false) {
        layout = {first, count, step, skip, skipString};
        return true;
    };
    constexpr uint8_t All = Layout::All;
    switch (op) {
    // Word 3 is the id of the instruction set, word 4 the literal number of the extended
    // instruction (position 1, skipped), and its operand ids start at word 5.
    case spv::OpExtInst: return set(3, All, 1, 1);
    case spv::OpEntryPoint: return set(2, All, 1, 1, true);
    case spv::OpExecutionMode:
    case spv::OpDecorate:
    case spv::OpMemberDecorate:
    case spv::OpBranchConditional:
    case spv::OpSwitch:
    case spv::OpReturnValue: return set(1, 1);
    case spv::OpTypeVector:
    case spv::OpTypeImage:
    case spv::OpTypeSampledImage:
    case spv::OpTypeRuntimeArray: return set(2, 1);
    case spv::OpTypeArray: return set(2, 2);
    case spv::OpTypeStruct:
    case spv::OpTypeFunction: return set(2, All);
    case spv::OpTypePointer:
    case spv::OpLoad:
    case spv::OpCompositeExtract:
    case spv::OpCopyObject:
    case spv::OpTranspose:
    case spv::OpImage:
    case spv::OpImageQueryLevels:
    case spv::OpBitcast:
    case spv::OpSNegate:
    case spv::OpFNegate:
    case spv::OpAny:
    case spv::OpAll:
    case spv::OpLogicalNot:
    case spv::OpNot:
    case spv::OpBitReverse:
    case spv::OpBitCount:
    case spv::OpDPdx:
    case spv::OpDPdy:
    case spv::OpFwidth:
    case spv::OpCopyLogical: return set(3, 1);
    case spv::OpConstantComposite:
    case spv::OpFunctionCall:
    case spv::OpAccessChain:
    case spv::OpCompositeConstruct: return set(3, All);
    case spv::OpFunction:
    case spv::OpVariable: return set(4, 1);
    case spv::OpStore: return set(1, 2);
    case spv::OpVectorShuffle:
    case spv::OpCompositeInsert:
    case spv::OpSampledImage:
    case spv::OpImageQuerySizeLod: return set(3, 2);
    // The image operands mask is a literal between ids: word 3 is the image, 4 the coordinate, 5
    // the mask, so position 2 is skipped. In the depth-comparison and gather group below, one more
    // id comes first and the mask moves to position 3. Without a mask the walk ends before it gets
    // there.
    case spv::OpImageSampleImplicitLod:
    case spv::OpImageSampleExplicitLod:
    case spv::OpImageSampleProjImplicitLod:
    case spv::OpImageSampleProjExplicitLod:
    case spv::OpImageFetch:
    case spv::OpImageRead: return set(3, All, 1, 2);
    case spv::OpImageSampleDrefImplicitLod:
    case spv::OpImageSampleDrefExplicitLod:
    case spv::OpImageSampleProjDrefImplicitLod:
    case spv::OpImageSampleProjDrefExplicitLod:
    case spv::OpImageGather:
    case spv::OpImageDrefGather: return set(3, All, 1, 3);
    case spv::OpImageWrite: return set(1, All, 1, 3);
    case spv::OpSelect:
    case spv::OpBitFieldSExtract:
    case spv::OpBitFieldUExtract: return set(3, 3);
    case spv::OpBitFieldInsert: return set(3, 4);
    // Step 2 visits the values in words 3, 5, 7 and passes over the parent labels in words 4, 6,
    // 8.
    case spv::OpPhi: return set(3, All, 2);
    default: break;
    }
    if ((op >= spv::OpConvertFToU && op <= spv::OpConvertUToF)) return set(3, 1);
    if ((op >= spv::OpIAdd && op <= spv::OpSMulExtended) || (op >= spv::OpLogicalEqual && op <= spv::OpLogicalAnd) ||
        (op >= spv::OpIEqual && op <= spv::OpFUnordGreaterThanEqual) ||
        (op >= spv::OpShiftRightLogical && op <= spv::OpBitwiseAnd)) {
        return set(3, 2);
    }
    return false;
}

// SPIR-V packs a literal string four bytes to a word and closes it with a zero byte, so the first
// word with a zero byte is the string's last.
bool hasZeroByte(uint32_t word) {
    return (word & 0xFFu) == 0 || (word & 0xFF00u) == 0 || (word & 0xFF0000u) == 0 || (word & 0xFF000000u) == 0;
}

// Calls f(id) for every id operand of the instruction at `in` (`count` words).
template <typename F>
void forEachIdOperand(const uint32_t *in, uint32_t count, const Layout &layout, F &&f) {
    // position counts the skipped literal as well, taken counts only the ids passed to f. For an
    // OpEntryPoint named "main", word 2 is passed on at position 0; at position 1 the string is
    // skipped, word 3 holding the four letters and word 4 the closing zero; the interface ids
    // follow from word 5.
    uint32_t position = 0, taken = 0;
    for (uint32_t w = layout.first; w < count && (layout.count == Layout::All || taken < layout.count); ++position) {
        if (position == layout.skip) {
            if (layout.skipString) {
                while (w < count && !hasZeroByte(in[w])) ++w;
            }
            ++w;
            continue;
        }
        f(in[w]);
        w += layout.step;
        ++taken;
    }
}

// The label operands of a branch or merge instruction: f(label, named by a merge instruction).
template <typename F>
void forEachLabel(const uint32_t *in, uint32_t count, F &&f) {
    switch (opcodeOf(in[0])) {
    case spv::OpLoopMerge:
        if (count > 1) f(in[1], true);
        if (count > 2) f(in[2], true);
        break;
    case spv::OpSelectionMerge:
        if (count > 1) f(in[1], true);
        break;
    case spv::OpBranch:
        if (count > 1) f(in[1], false);
        break;
    case spv::OpBranchConditional:
        if (count > 2) f(in[2], false);
        if (count > 3) f(in[3], false);
        break;
    case spv::OpSwitch:
        // Word 2 is the default label; each case is a one-word literal followed by its label, so
        // the labels are in words 2, 4, 6 and so on.
        for (uint32_t w = 2; w < count; w += 2) f(in[w], false);
        break;
    default: break;
    }
}

// The fewest words an instruction needs for the words the specialiser reads of it.
uint32_t minimumWordCount(uint32_t op, bool hasResult, bool hasType) {
    // Later steps index these words without checking the count again: resolveBranch reads w[2] and
    // w[3] of a conditional branch, and buildGraph reads w[2] of a decoration and of an OpTypeInt.
    // A step that reads further words has to raise the minimum here.
    switch (op) {
    case spv::OpLoopMerge: return 4;
    case spv::OpSelectionMerge:
    case spv::OpBranch: return 2;
    case spv::OpBranchConditional: return 4;
    case spv::OpSwitch: return 3;
    case spv::OpDecorate: return 3;
    case spv::OpTypeInt: return 4;
    default: break;
    }
    return hasResult ? (hasType ? 3 : 2) : 1;
}

// Per-thread working buffers of specialize, reused from one call to the next.
struct Value {
    uint8_t kind = 0; // 0 unknown, 1 known 32-bit value, 2 not constant
    uint32_t value = 0;
};
constexpr uint8_t Unknown = 0, Known = 1, NotConstant = 2;

// A label that lost a branch to it, or a merge instruction naming it.
struct LostEdge {
    uint32_t label;
    bool merge;
};

// incoming includes the merge instructions, so incoming minus merges is the number of branches
// that still lead to a label. drain depends on that difference.
struct Scratch {
    std::vector<Value> values;       // per id
    std::vector<int32_t> incoming;   // per instruction: branches and merges naming a label
    std::vector<int32_t> merges;     // per instruction: merge instructions naming a label
    std::vector<int32_t> uses;       // per instruction: users of its result
    std::vector<LostEdge> labelWork; // labels that lost an edge
    std::vector<uint32_t> valueWork; // ids that lost a use
};

// One set of buffers per thread, so two Specialization objects must not be at work on the same
// thread at once. The buffers keep their capacity between calls.
Scratch &threadScratch() {
    thread_local Scratch scratch;
    return scratch;
}

// One specialisation in progress.
class Specialization {
public:
    Specialization(const SpirvSpecializer &s, std::vector<uint32_t> &output, Scratch &scratch)
        : s_(s), out_(output), values_(scratch.values), incoming_(scratch.incoming), merges_(scratch.merges),
          uses_(scratch.uses), labelWork_(scratch.labelWork), valueWork_(scratch.valueWork) {}

    // Works on copies of the words and of the counts made by parse, so the same parsed module can
    // serve the next variant. When it returns false, the output is a partly edited module and must
    // not be used. Without optimize, only the patching and the compaction happen.
    bool run(const SpecConstant *constants, uint32_t count, bool optimize) {
        out_.assign(s_.words, s_.words + s_.wordCount);
        incoming_.assign(s_.inDegree.begin(), s_.inDegree.end());
        merges_.assign(s_.mergeDegree.begin(), s_.mergeDegree.end());
        uses_.assign(s_.outDegree.begin(), s_.outDegree.end());
        values_.assign(s_.results.size(), Value());
        labelWork_.clear();
        valueWork_.clear();
        if (!patch(constants, count)) return false;
        if (optimize) {
            // The switch selector is kept whatever else goes: a resolved switch will name it.
            if (s_.switchSelectorId != None) ++uses_[s_.results[s_.switchSelectorId]];
            if (!fold()) return false;
            // fold can meet a phi before the branches into its block are resolved, because the
            // graph puts a phi after its parents' labels, not after their terminators. This second
            // pass drops the pairs whose parent no longer branches there, since SPIR-V wants
            // exactly one pair for each predecessor.
            for (uint32_t phi : s_.phis) {
                if (!deleted(phi) && !resolvePhi(phi)) return false;
                drain();
            }
            // Erasing a block also erases its decorated results, whatever their use counts. Their
            // decorations lie outside the block and would be left naming an id that has no
            // definition.
            for (uint32_t decoration : s_.decorations) {
                if (deleted(decoration)) continue;
                const uint32_t target = words(decoration)[1];
                const uint32_t definition = target < s_.results.size() ? s_.results[target] : None;
                if (definition != None && deleted(definition)) erase(decoration);
            }
        }
        compact(optimize);
        return true;
    }

private:
    // These helpers take an instruction index, the numbering used by results' entries, order and
    // blockEnds; only definition takes an id and turns it into such an index. Both are plain
    // uint32_t, so a mix-up compiles and reads the wrong instruction.
    uint32_t *words(uint32_t index) { return out_.data() + s_.instructions[index].wordIndex; }
    bool deleted(uint32_t index) { return *words(index) == Deleted; }
    uint32_t opcode(uint32_t index) { return opcodeOf(*words(index)); }
    uint32_t count(uint32_t index) { return wordCountOf(*words(index)); }
    uint32_t definition(uint32_t id) const { return id < s_.results.size() ? s_.results[id] : None; }

    // The words are overwritten, not removed, so the word positions recorded by parse stay right
    // until compact runs. The marker cannot be confused with an instruction, because isSupported
    // rejects opcode 0xFFFF.
    void erase(uint32_t index) {
        uint32_t *w = words(index);
        std::fill(w, w + wordCountOf(*w), Deleted);
    }

    bool patch(const SpecConstant *constants, uint32_t count) {
        for (uint32_t k = 0; k < count; ++k) {
            const SpecConstant &constant = constants[k];
            const SpirvSpecializer::SpecConstantEntry *entry = s_.findSpecConstant(constant.specId);
            // A value for a specId that the module does not declare is ignored. A declared
            // constant that gets no value keeps its spec constant opcode, which evaluate does not
            // fold, so branches on it stay. Passing one specId twice fails: the second time, the
            // opcode is already a plain constant and falls into the last branch below.
            if (entry == nullptr) continue;
            uint32_t *w = words(entry->constantIndex);
            const uint32_t op = opcodeOf(w[0]), n = wordCountOf(w[0]);
            if (op == spv::OpSpecConstantTrue || op == spv::OpSpecConstantFalse) {
                // An empty value list means false; otherwise the first word alone decides.
                const bool value = !constant.values.empty() && constant.values[0] != 0;
                w[0] = (n << 16) | (value ? spv::OpConstantTrue : spv::OpConstantFalse);
            } else if (op == spv::OpSpecConstant) {
                if (n < 4) {
                    reportRenderMessage("Optimization error. Specialization constant has less words than expected.");
                    return false;
                }
                // Three words come before the literal, so a 32-bit constant (n = 4) needs one
                // value and a 64-bit constant (n = 5) needs two.
                if (n - 3 != constant.values.size()) {
                    reportRenderMessagef(
                        "Optimization error. Value count for specialization constant %u differs from the expected size.",
                        constant.specId);
                    return false;
                }
                w[0] = (n << 16) | spv::OpConstant;
                std::copy(constant.values.begin(), constant.values.end(), w + 3);
            } else {
                reportRenderMessagef("Optimization error. Can't patch opCode %u.", op);
                return false;
            }
            // SpecId may only decorate a spec constant, so the decoration has to go now that the
            // opcode has changed. It was counted as a use; without the decrement the constant
            // could never fall to 0 uses and be removed.
            if (!deleted(entry->decorationIndex)) {
                erase(entry->decorationIndex);
                --uses_[entry->constantIndex];
            }
        }
        return true;
    }

    // Follows the order made by sort, so each operand has been evaluated before its users. The
    // lists are drained after every step, which means that instructions in a block just found
    // unreachable are already deleted when their turn comes and are skipped.
    bool fold() {
        for (uint32_t index : s_.order) {
            if (deleted(index)) continue;
            const uint32_t op = opcode(index);
            bool hasResult, hasType;
            resultAndType(op, hasResult, hasType);
            if (hasResult) {
                if (op == spv::OpPhi && !resolvePhi(index)) return false;
                const uint32_t *w = words(index);
                const uint32_t n = wordCountOf(w[0]);
                Layout layout;
                bool constant = true;
                if (layoutOf(op, layout)) {
                    bool solved = true;
                    uint32_t unsolved = 0;
                    forEachIdOperand(w, n, layout, [&](uint32_t id) {
                        const uint8_t kind = values_[id].kind;
                        // An Unknown operand is one whose definition was deleted before its turn
                        // although a live instruction still names it. Going on would fold from a
                        // value that was never computed, so the whole specialisation fails.
                        if (kind == Unknown && op != spv::OpPhi && solved) {
                            solved = false;
                            unsolved = id;
                        }
                        if (kind != Known) constant = false;
                    });
                    if (!solved) {
                        reportRenderMessagef("Error in resolution of the operations. Operand %u was not solved.",
                                             unsolved);
                        return false;
                    }
                }
                Value &result = values_[w[hasType ? 2 : 1]];
                // A phi pruned to one pair has n = 5 and takes over the value of that pair. With
                // two pairs left (n = 7) it counts as not constant, even if both values are equal.
                if (op == spv::OpPhi) {
                    result = n == 5 ? values_[w[3]] : Value{NotConstant, 0};
                } else {
                    result = constant ? evaluate(w, n) : Value{NotConstant, 0};
                }
            } else if (op == spv::OpBranchConditional || op == spv::OpSwitch) {
                // Word 1 is the selector in both instructions. If it is not constant, the branch
                // stays as it is and both sides stay reachable.
                const Value &selector = values_[words(index)[1]];
                if (selector.kind == Known) resolveBranch(index, selector.value);
            }
            drain();
        }
        return true;
    }

    // The value of an instruction whose id operands are all known.
    Value evaluate(const uint32_t *w, uint32_t n) {
        // Booleans are held as 0 or 1 and integers as their 32-bit pattern, whatever their
        // signedness. NotConstant leaves the instruction in the module for the driver to compute,
        // so an opcode without a case here, such as floating-point arithmetic, needs no special
        // care.
        const uint32_t op = opcodeOf(w[0]);
        const Value notConstant = {NotConstant, 0};
        auto known = [](uint32_t value) { return Value{Known, value}; };
        auto truth = [](bool value) { return Value{Known, value ? 1u : 0u}; };
        // Operand k (a word index) of an instruction the switches below fold.
        auto operand = [&](uint32_t k) { return k < n && w[k] < values_.size() ? values_[w[k]] : notConstant; };
        switch (op) {
        case spv::OpConstantTrue: return known(1);
        case spv::OpConstantFalse: return known(0);
        case spv::OpConstant: {
            const uint32_t type = definition(w[1]);
            if (type == None || n != 4) return notConstant;
            const uint32_t *t = words(type);
            // Only 32-bit integers are folded; a float would otherwise enter integer arithmetic as
            // its bit pattern. The type's words can be read at any time, because a type that
            // serves as a result type is never deleted (see releaseOperands).
            const bool int32 = opcodeOf(t[0]) == spv::OpTypeInt && wordCountOf(t[0]) >= 3 && t[2] == 32;
            return int32 ? known(w[3]) : notConstant;
        }
        case spv::OpSelect:
            if (n < 6) return notConstant;
            return operand(3).value != 0 ? operand(4) : operand(5);
        case spv::OpBitcast:
        case spv::OpLogicalNot:
        case spv::OpNot: {
            if (n < 4) return notConstant;
            const uint32_t a = operand(3).value;
            if (op == spv::OpBitcast) return known(a);
            return op == spv::OpNot ? known(~a) : truth(a == 0);
        }
        default: break;
        }
        // The comparison range stops at OpSLessThanEqual because the floating-point comparisons
        // come after it. Inside the ranges, each opcode needs its own case below, or it falls to
        // the default.
        const bool binary = op == spv::OpIAdd || op == spv::OpISub || op == spv::OpIMul || op == spv::OpUDiv ||
                            op == spv::OpSDiv || (op >= spv::OpLogicalEqual && op <= spv::OpLogicalAnd) ||
                            (op >= spv::OpIEqual && op <= spv::OpSLessThanEqual) ||
                            (op >= spv::OpShiftRightLogical && op <= spv::OpBitwiseAnd);
        if (!binary || n < 5) return notConstant;
        const uint32_t a = operand(3).value, b = operand(4).value;
        const int32_t sa = int32_t(a), sb = int32_t(b);
        switch (op) {
        // Unsigned arithmetic wraps, so 0xFFFFFFFF + 1 gives 0, the low 32 bits that SPIR-V
        // prescribes; on int32_t the same sum could be undefined in C++.
        case spv::OpIAdd: return known(a + b);
        case spv::OpISub: return known(a - b);
        case spv::OpIMul: return known(a * b);
        // A division by 0, or of INT_MIN by -1, would trap here: the driver evaluates it.
        case spv::OpUDiv: return b == 0 ? notConstant : known(a / b);
        case spv::OpSDiv: return b == 0 || (sa == INT_MIN && sb == -1) ? notConstant : known(uint32_t(sa / sb));
        case spv::OpLogicalEqual: return truth((a != 0) == (b != 0));
        case spv::OpLogicalNotEqual: return truth((a != 0) != (b != 0));
        case spv::OpLogicalOr: return truth(a != 0 || b != 0);
        case spv::OpLogicalAnd: return truth(a != 0 && b != 0);
        case spv::OpIEqual: return truth(a == b);
        case spv::OpINotEqual: return truth(a != b);
        case spv::OpUGreaterThan: return truth(a > b);
        case spv::OpSGreaterThan: return truth(sa > sb);
        case spv::OpUGreaterThanEqual: return truth(a >= b);
        case spv::OpSGreaterThanEqual: return truth(sa >= sb);
        case spv::OpULessThan: return truth(a < b);
        case spv::OpSLessThan: return truth(sa < sb);
        case spv::OpULessThanEqual: return truth(a <= b);
        case spv::OpSLessThanEqual: return truth(sa <= sb);
        // Shifting by 32 or more is undefined in C++. The mask keeps the count in 0 to 31, so a
        // count of 33 shifts by 1.
        case spv::OpShiftRightLogical: return known(a >> (b & 31));
        case spv::OpShiftRightArithmetic: return known(uint32_t(sa >> (b & 31)));
        case spv::OpShiftLeftLogical: return known(a << (b & 31));
        case spv::OpBitwiseOr: return known(a | b);
        case spv::OpBitwiseXor: return known(a ^ b);
        case spv::OpBitwiseAnd: return known(a & b);
        default: return notConstant;
        }
    }

    // Replaces a branch or switch whose selector is known by its taken edge.
    void resolveBranch(uint32_t index, uint32_t selector) {
        // Only rewrites the branch and queues what it gave up: lost edges in labelWork_, the
        // selector's use in valueWork_. The next drain does the deleting. All labels have to be
        // read before the fill wipes them.
        uint32_t *w = words(index);
        const uint32_t n = wordCountOf(w[0]);
        const uint32_t oldSelector = w[1];
        if (opcodeOf(w[0]) == spv::OpBranchConditional) {
            const uint32_t kept = selector != 0 ? w[2] : w[3];
            labelWork_.push_back({selector != 0 ? w[3] : w[2], false});
            uint32_t *start = w;
            uint32_t *end = w + n;
            const uint32_t at = s_.instructions[index].wordIndex;
            // OpSelectionMerge may stand only in front of a conditional branch or a switch, so it
            // is removed too and OpBranch is written into its slot. The live terminator then
            // belongs to instruction index - 1, while blockEnds still gives the deleted index;
            // branchesTo allows for that. An OpLoopMerge stays, as it may precede a plain branch.
            if (index > 0 && s_.instructions[index - 1].wordIndex + 3 == at && w[-3] == OpSelectionMergeWord) {
                labelWork_.push_back({w[-2], true});
                start = w - 3;
            }
            std::fill(start, end, Deleted);
            start[0] = OpBranchWord;
            start[1] = kept;
        } else {
            // With a default L0 and the cases 1 to L1 and 2 to L2 (n = 7), selector 2 matches at k
            // = 5, so matched is 6 and L2 is kept, while L0 and L1 each lose an edge. If no case
            // matches, L0 is kept and each case label loses one.
            uint32_t matched = None;
            for (uint32_t k = 3; k + 1 < n; k += 2) {
                if (w[k] == selector) {
                    matched = k + 1;
                    break;
                }
            }
            const uint32_t kept = matched != None ? w[matched] : w[2];
            if (matched != None) labelWork_.push_back({w[2], false});
            for (uint32_t k = 4; k < n; k += 2) {
                if (k != matched) labelWork_.push_back({w[k], false});
            }
            std::fill(w, w + n, Deleted);
            // The instruction remains a switch so that the OpSelectionMerge before it stays valid.
            // With no cases left, the default is taken whatever the selector holds, so any 32-bit
            // integer constant serves. The added use balances the one that releaseOperands gives
            // back if this switch is erased later.
            w[0] = OpSwitchWord;
            w[1] = s_.switchSelectorId;
            w[2] = kept;
            ++uses_[s_.results[s_.switchSelectorId]];
        }
        valueWork_.push_back(oldSelector);
    }

    // Does the live terminator of the block at `label` branch to `target`?
    bool branchesTo(uint32_t label, uint32_t target) {
        // Searches backwards because the instruction at the recorded end may be deleted, its
        // replacement sitting one slot earlier. The last live instruction decides alone: a
        // stripped block ends in OpUnreachable and so branches nowhere.
        for (uint32_t j = s_.blockEnds[label]; j != None && j > label; --j) {
            if (deleted(j)) continue;
            const uint32_t *w = words(j);
            bool names = false;
            switch (opcodeOf(w[0])) {
            case spv::OpBranch:
            case spv::OpBranchConditional:
            case spv::OpSwitch:
                forEachLabel(w, wordCountOf(w[0]), [&](uint32_t id, bool) { names |= id == target; });
                break;
            default: break;
            }
            return names;
        }
        return false;
    }

    // Keeps the pairs of a phi whose parent still branches to the phi's block.
    bool resolvePhi(uint32_t index) {
        // The nearest live label before the phi is that of its own block, since a block's label is
        // never erased without its phis.
        uint32_t block = None;
        for (uint32_t j = index; j-- > 0;) {
            if (deleted(j)) continue;
            if (opcode(j) == spv::OpLabel) {
                block = j;
                break;
            }
        }
        if (block == None) {
            reportRenderMessage("Unable to find a label before OpPhi.");
            return false;
        }
        const uint32_t blockId = words(block)[1];
        uint32_t *w = words(index);
        const uint32_t n = wordCountOf(w[0]);
        uint32_t kept = 0;
        // Kept pairs slide down over dropped ones: if the parent in word 4 is gone, the pair in
        // words 5 and 6 moves to words 3 and 4 and the count drops from 7 to 5. A dropped value
        // gives up its use here, and releaseOperands later sees only the pairs that are left, so
        // no use is returned twice.
        for (uint32_t k = 3; k + 1 < n; k += 2) {
            const uint32_t value = w[k], parent = w[k + 1];
            const uint32_t parentLabel = s_.results[parent];
            if (!deleted(parentLabel) && branchesTo(parentLabel, blockId)) {
                w[3 + 2 * kept] = value;
                w[4 + 2 * kept] = parent;
                ++kept;
            } else {
                valueWork_.push_back(value);
            }
        }
        const uint32_t newCount = 3 + 2 * kept;
        std::fill(w + newCount, w + n, Deleted);
        w[0] = (newCount << 16) | spv::OpPhi;
        return true;
    }

    // Runs the two work lists: blocks that nothing reaches and values that nothing uses.
    void drain() {
        // Erasing a block queues the edges of its terminator and the uses of its operands, and
        // these can empty further blocks and kill further values. The outer loop therefore goes on
        // until both lists are empty.
        while (!labelWork_.empty() || !valueWork_.empty()) {
            while (!labelWork_.empty()) {
                const LostEdge lost = labelWork_.back();
                labelWork_.pop_back();
                const uint32_t label = s_.results[lost.label];
                // Each queued entry must stand for exactly one edge counted by parse. A missing
                // entry would keep dead code; a surplus one could bring the count of a live block
                // to 0 and delete it.
                --incoming_[label];
                if (lost.merge) --merges_[label];
                if (deleted(label)) continue;
                // Take a merge block with two branches to it and one OpSelectionMerge: incoming is
                // 3 and merges 1. Once both branches are lost the counts are 1 and 1, and the
                // block is stripped; if the merge instruction goes as well, incoming is 0 and the
                // block is erased. A lost merge lowers both counts, so it never changes the number
                // of branches.
                if (incoming_[label] == 0) {
                    eraseBlock(label);
                } else if (!lost.merge && incoming_[label] == merges_[label]) {
                    // No branch reaches it, but a construct still names it as its merge.
                    stripBlock(label);
                }
            }
            while (!valueWork_.empty()) {
                const uint32_t index = definition(valueWork_.back());
                valueWork_.pop_back();
                // Acts only at the moment the count falls to 0. A result that had no users from
                // the start is never queued and stays in the module.
                if (index == None || --uses_[index] != 0 || deleted(index)) continue;
                switch (opcode(index)) {
                case spv::OpFunction:
                case spv::OpFunctionParameter:
                case spv::OpFunctionCall:
                case spv::OpLabel: continue; // part of the module's structure, or with side effects
                default: break;
                }
                releaseOperands(index);
                erase(index);
            }
        }
    }

    // Must run before erase, which wipes the operand words. The result type is not part of the
    // layout, so that use is never given back, and a type that any instruction has as its result
    // type stays in the output.
    void releaseOperands(uint32_t index) {
        const uint32_t *w = words(index);
        Layout layout;
        if (layoutOf(opcodeOf(w[0]), layout)) {
            forEachIdOperand(w, wordCountOf(w[0]), layout, [&](uint32_t id) { valueWork_.push_back(id); });
        }
    }

    // Deletes the instructions of a block from `first` (its label or the one after it) to its end.
    void eraseInstructions(uint32_t first, uint32_t end) {
        // Deletes results without looking at their use counts: code that needs them can only be
        // reached through this block and is dead too. Phis elsewhere that list the block as a
        // parent are pruned by resolvePhi.
        for (uint32_t j = first; j <= end && j < s_.instructions.size(); ++j) {
            if (deleted(j)) continue;
            const uint32_t *w = words(j);
            forEachLabel(w, wordCountOf(w[0]), [&](uint32_t id, bool merge) { labelWork_.push_back({id, merge}); });
            releaseOperands(j);
            erase(j);
        }
    }

    void eraseBlock(uint32_t label) { eraseInstructions(label, s_.blockEnds[label]); }

    // Keeps an unreachable block as its label and OpUnreachable.
    void stripBlock(uint32_t label) {
        // The merge instruction that still names this block needs an existing label, so the label
        // is kept. The new terminator goes into the first word of the block's last instruction,
        // which eraseInstructions has cleared by then.
        const uint32_t end = s_.blockEnds[label];
        if (end == None || end <= label) return;
        eraseInstructions(label + 1, end);
        *words(end) = (1u << 16) | spv::OpUnreachable;
    }

    // Moves the live instructions together behind the five header words, which stay as copied.
    // They are handled in word order, so the write position never passes the read position. Ids
    // are not renumbered, and the id bound in the header still holds.
    void compact(bool optimize) {
        size_t written = 5;
        for (uint32_t index = 0; index < s_.instructions.size(); ++index) {
            if (deleted(index)) continue;
            const uint32_t op = opcode(index);
            // Names are not counted as uses, so after folding they may refer to ids whose
            // definitions are gone.
            if (optimize && (op == spv::OpSource || op == spv::OpName || op == spv::OpMemberName)) continue;
            const uint32_t n = count(index);
            const uint32_t at = s_.instructions[index].wordIndex;
            std::copy(out_.begin() + at, out_.begin() + at + n, out_.begin() + written);
            written += n;
        }
        out_.resize(written);
    }

    const SpirvSpecializer &s_;
    std::vector<uint32_t> &out_;
    std::vector<Value> &values_;
    std::vector<int32_t> &incoming_;
    std::vector<int32_t> &merges_;
    std::vector<int32_t> &uses_;
    std::vector<LostEdge> &labelWork_;
    std::vector<uint32_t> &valueWork_;
};

} // namespace

void SpirvSpecializer::clear() { *this = SpirvSpecializer(); }

// Each source has a linked list of edges inside one vector: the new edge points to the previous
// head and becomes firstEdge, and None ends the list. An id that an instruction names twice gets
// two edges, which matches releaseOperands queueing it twice.
void SpirvSpecializer::addEdge(uint32_t source, uint32_t target) {
    edges.push_back({target, instructions[source].firstEdge});
    instructions[source].firstEdge = uint32_t(edges.size() - 1);
    ++outDegree[source];
    ++inDegree[target];
}

const SpirvSpecializer::SpecConstantEntry *SpirvSpecializer::findSpecConstant(uint32_t specId) const {
    auto found = std::lower_bound(specConstants.begin(), specConstants.end(), specId,
                                  [](const SpecConstantEntry &entry, uint32_t id) { return entry.specId < id; });
    return found != specConstants.end() && found->specId == specId ? &*found : nullptr;
}

// The smallest accepted size is the five-word header, and bytes beyond a multiple of 4 are
// ignored. Each of the three steps needs the tables of the one before; if one fails, parsed is
// false and specialize refuses the object.
bool SpirvSpecializer::parse(const uint32_t *moduleWords, size_t byteSize) {
    clear();
    if (byteSize < 20) {
        reportRenderMessage("Not enough words in SPIR-V.");
        return false;
    }
    words = moduleWords;
    wordCount = byteSize / 4;
    parsed = read() && buildGraph() && sort();
    return parsed;
}

bool SpirvSpecializer::read() {
    if (words[0] != 0x07230203u) {
        reportRenderMessage("Invalid SPIR-V Magic Number on header.");
        return false;
    }
    if (words[1] > MaxVersion) {
        reportRenderMessagef("SPIR-V Version is too new for the library. Max version for the library is 0x%X.",
                             MaxVersion);
        return false;
    }
    const uint32_t bound = words[3];
    results.assign(bound, None);
    uint32_t label = None;
    for (size_t at = 5; at < wordCount;) {
        const uint32_t n = wordCountOf(words[at]), op = opcodeOf(words[at]);
        if (n == 0) {
            reportRenderMessagef("SPIR-V Parsing error. Instruction at word %u has a word count of 0.", uint32_t(at));
            return false;
        }
        // Once this holds, words w[0] to w[n - 1] of every recorded instruction lie inside the
        // module.
        if (n > wordCount - at) {
            reportRenderMessagef("SPIR-V Parsing error. Instruction at word %u runs past the end of the module.",
                                 uint32_t(at));
            return false;
        }
        bool hasResult, hasType;
        resultAndType(op, hasResult, hasType);
        // After its first three words, a phi consists of value and parent pairs and a switch of
        // literal and label pairs. n = 7 is two pairs; n = 6 would leave half a pair and is
        // rejected.
        if (n < minimumWordCount(op, hasResult, hasType) ||
            ((op == spv::OpPhi || op == spv::OpSwitch) && (n - 3) % 2 != 0)) {
            reportRenderMessagef("SPIR-V Parsing error. Instruction at word %u is too short for its operands.",
                                 uint32_t(at));
            return false;
        }
        const uint32_t index = uint32_t(instructions.size());
        if (hasResult) {
            const uint32_t id = words[at + (hasType ? 2 : 1)];
            if (id >= bound) {
                reportRenderMessagef("SPIR-V Parsing error. Invalid Result ID: %u.", id);
                return false;
            }
            results[id] = index;
        }
        if (op == spv::OpDecorate || op == spv::OpMemberDecorate) decorations.push_back(index);
        if (op == spv::OpPhi) phis.push_back(index);
        // A block runs from its label to its terminator; a block without one ends before the
        // next label or the function's end.
        if (op == spv::OpLabel || op == spv::OpFunctionEnd) {
            if (label != None) blockEnds[label] = index - 1;
            label = op == spv::OpLabel ? index : None;
        }
        instructions.push_back({uint32_t(at), None});
        blockEnds.push_back(None);
        if (label != None && isTerminator(op)) {
            blockEnds[label] = index;
            label = None;
        }
        at += n;
    }
    if (label != None) blockEnds[label] = uint32_t(instructions.size() - 1);
    return true;
}

// Needs the finished results table, because ids may be used before they are defined: a decoration
// comes before its target and a branch may lead to a later label. Afterwards, ids seen through a
// layout are known to be in range and defined, which is why fold indexes values_ without a check.
bool SpirvSpecializer::buildGraph() {
    const uint32_t bound = uint32_t(results.size());
    inDegree.assign(instructions.size(), 0);
    outDegree.assign(instructions.size(), 0);
    mergeDegree.assign(instructions.size(), 0);
    bool hasSwitch = false;
    for (uint32_t index = 0; index < instructions.size(); ++index) {
        const uint32_t *w = words + instructions[index].wordIndex;
        const uint32_t op = opcodeOf(w[0]), n = wordCountOf(w[0]);
        if (!isSupported(op)) {
            const char *name = spirvOpcodeName(op);
            if (name != nullptr) {
                reportRenderMessagef("%s is not supported yet.", name);
            } else {
                reportRenderMessagef("Opcode %u is not supported yet.", op);
            }
            return false;
        }
        bool hasResult, hasType;
        resultAndType(op, hasResult, hasType);
        if (hasType) {
            const uint32_t type = w[1];
            if (type >= bound) {
                reportRenderMessagef("SPIR-V Parsing error. Invalid Type ID: %u.", type);
                return false;
            }
            if (results[type] == None) {
                reportRenderMessagef("SPIR-V Parsing error. Result %u is not valid.", type);
                return false;
            }
            addEdge(results[type], index);
            // Remembers the first 32-bit integer constant as the selector for resolved switches. A
            // spec constant does not qualify, so patch never changes the chosen instruction.
            if (op == spv::OpConstant && switchSelectorId == None) {
                const uint32_t *t = words + instructions[results[type]].wordIndex;
                if (opcodeOf(t[0]) == spv::OpTypeInt && t[2] == 32) switchSelectorId = w[2];
            }
        }
        Layout layout;
        bool valid = true;
        if (layoutOf(op, layout)) {
            forEachIdOperand(w, n, layout, [&](uint32_t id) {
                if (!valid) return;
                if (id >= bound) {
                    reportRenderMessagef("SPIR-V Parsing error. Invalid Operand ID: %u.", id);
                    valid = false;
                } else if (results[id] == None) {
                    reportRenderMessagef("SPIR-V Parsing error. Result %u is not valid.", id);
                    valid = false;
                } else {
                    addEdge(results[id], index);
                }
            });
        }
        // Branch targets have to be real labels, because drain uses the resulting index to look up
        // blockEnds, which is set for labels alone.
        auto labelOf = [&](uint32_t id) {
            const uint32_t definition = id < bound ? results[id] : None;
            if (definition == None || opcodeOf(words[instructions[definition].wordIndex]) != spv::OpLabel) return None;
            return definition;
        };
        forEachLabel(w, n, [&](uint32_t id, bool merge) {
            if (!valid) return;
            const uint32_t label = labelOf(id);
            if (label == None) {
                reportRenderMessagef("SPIR-V Parsing error. Invalid Operand ID: %u.", id);
                valid = false;
            } else {
                // This edge runs from the branch to the label, while operand edges run from
                // definition to user. It makes inDegree of a label the number of branches and
                // merges that name it, and sort places the label after them.
                addEdge(index, label);
                if (merge) ++mergeDegree[label];
            }
        });
        if (op == spv::OpPhi) {
            for (uint32_t k = 4; k < n && valid; k += 2) {
                const uint32_t label = labelOf(w[k]);
                if (label == None) {
                    reportRenderMessagef("SPIR-V Parsing error. Invalid Parent ID: %u.", w[k]);
                    valid = false;
                } else {
                    addEdge(label, index);
                }
            }
        }
        if (!valid) return false;
        if (op == spv::OpSwitch) hasSwitch = true;
        // A SpecId decoration has the target in word 1, the decoration in word 2 and the specId in
        // word 3, hence the need for four words.
        if (op == spv::OpDecorate && w[2] == spv::DecorationSpecId && n >= 4) {
            const SpecConstantEntry entry = {w[3], results[w[1]], index};
            // Inserts in order of specId, as the binary search in findSpecConstant requires. A
            // second decoration with the same specId replaces the earlier entry.
            auto at = std::lower_bound(specConstants.begin(), specConstants.end(), entry.specId,
                                       [](const SpecConstantEntry &e, uint32_t id) { return e.specId < id; });
            if (at != specConstants.end() && at->specId == entry.specId) {
                *at = entry;
            } else {
                specConstants.insert(at, entry);
            }
        }
    }
    // Fails even though no switch may ever be resolved, since that depends on constants that are
    // known only when specialize is called.
    if (hasSwitch && switchSelectorId == None) {
        reportRenderMessage("Unable to find an OpConstantInt to use as replacement for switches. Adding this "
                            "instruction automatically is not supported yet.");
        return false;
    }
    return true;
}

bool SpirvSpecializer::sort() {
    const uint32_t count = uint32_t(instructions.size());
    std::vector<uint32_t> remaining(inDegree);
    std::vector<uint32_t> stack, provisional;
    stack.reserve(count);
    provisional.reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        if (remaining[index] == 0) stack.push_back(index);
    }
    // An instruction is pushed when its last incoming edge has been used up. In a cycle that never
    // happens, for example when a loop counter's phi takes a value computed from the phi itself,
    // so provisional ends up shorter than count.
    while (!stack.empty()) {
        const uint32_t index = stack.back();
        stack.pop_back();
        provisional.push_back(index);
        for (uint32_t e = instructions[index].firstEdge; e != None; e = edges[e].next) {
            if (--remaining[edges[e].target] == 0) stack.push_back(edges[e].target);
        }
    }
    if (provisional.size() < count) {
        reportRenderMessage("Sorting shader failed, possibly due to a cyclic dependency in the instruction graph "
                            "(possibly from loop operations).");
        return false;
    }
    // The level is the longest path leading to an instruction: an OpTypeInt has 0, a constant of
    // that type 1, a comparison of two such constants 2, the branch on it 3, and the labels it
    // names at least 4.
    std::vector<uint32_t> level(count, 0);
    for (uint32_t index : provisional) {
        for (uint32_t e = instructions[index].firstEdge; e != None; e = edges[e].next) {
            level[edges[e].target] = std::max(level[edges[e].target], level[index] + 1);
        }
    }
    order.resize(count);
    for (uint32_t index = 0; index < count; ++index) order[index] = index;
    // Each edge leads to a higher level, so operands still come before their users. Ties go to the
    // lower index, which makes the order independent of how the stack was worked off.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return level[a] != level[b] ? level[a] < level[b] : a < b;
    });
    return true;
}

// Reads the parsed tables and writes only to output and to the calling thread's buffers, so
// several threads can specialise one parsed object with separate outputs, provided that nobody
// parses or clears it meanwhile.
bool SpirvSpecializer::specialize(const SpirvSpecializer &specializer, const SpecConstant *constants,
                                  uint32_t constantCount, std::vector<uint32_t> &output, bool optimize) {
    if (!specializer.parsed) {
        reportRenderMessage("Optimization error. The module was not parsed.");
        return false;
    }
    Specialization specialization(specializer, output, threadScratch());
    return specialization.run(constants, constantCount, optimize);
}

} // namespace Vexel
