#pragma once

// The renderer's SPIR-V specialiser. A module is parsed once (its instructions, which ids they
// define and use, a dependency graph and an order of that graph by levels); then, for one set of
// specialization constants, specialize patches the constants into plain constants, folds the
// integer and boolean computations that became constant, turns branches and switches on folded
// values into unconditional ones, drops the blocks nothing reaches any more, the values nothing
// uses any more and the decorations of what was dropped, and writes the module out compacted.
// A block that no branch reaches any more but that a construct still names as its merge is kept
// as its label and OpUnreachable.
//
// The module must be loop-free: a loop whose back edge carries a value is a cycle of the graph
// and fails the parse. Errors are reported as one line each (reportRenderMessage) and answered
// with false; nothing throws. A parsed specialiser is only read by specialize, so any number of
// threads may specialise it at once; each thread's working buffers are its own and reused.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vexel {

// One specialization constant: its SpecId and its value words (one for a 32-bit constant).
struct SpecConstant {
    uint32_t specId = 0;
    std::vector<uint32_t> values;
};

class SpirvSpecializer {
public:
    static constexpr uint32_t None = 0xFFFFFFFFu;
    static constexpr uint32_t MaxVersion = 0x10600u;

    struct Instruction {
        uint32_t wordIndex = 0;
        uint32_t firstEdge = None; // newest first
    };
    struct Edge {
        uint32_t target = None;
        uint32_t next = None;
    };
    struct SpecConstantEntry {
        uint32_t specId = 0;
        uint32_t constantIndex = None;   // the instruction that defines the constant
        uint32_t decorationIndex = None; // its OpDecorate SpecId
    };

    // Reads the module (words are not copied: they must outlive the specialiser), builds the
    // graph and sorts it. False, after a report, on any error; the specialiser is then unusable.
    bool parse(const uint32_t *moduleWords, size_t byteSize);
    bool isParsed() const { return parsed; }

    // Writes the module specialised with the constants into output (resized to the result's
    // words). With optimize off only the constants are patched. False, after a report, when the
    // module cannot be specialised with these constants.
    static bool specialize(const SpirvSpecializer &specializer, const SpecConstant *constants, uint32_t constantCount,
                           std::vector<uint32_t> &output, bool optimize);

    const uint32_t *words = nullptr;
    size_t wordCount = 0;
    std::vector<Instruction> instructions;
    std::vector<uint32_t> inDegree;  // per instruction: edges into it (its dependencies)
    std::vector<uint32_t> outDegree; // per instruction: edges out of it (its users)
    std::vector<uint32_t> mergeDegree; // per OpLabel: the merge instructions among its in-edges
    std::vector<uint32_t> order;     // instruction indices by (level, index)
    std::vector<uint32_t> results;   // per id: the defining instruction, None when undefined
    // Sorted by SpecId; only the SpecIds the module uses.
    std::vector<SpecConstantEntry> specConstants;
    std::vector<uint32_t> decorations; // OpDecorate and OpMemberDecorate
    std::vector<uint32_t> phis;
    std::vector<Edge> edges;
    // Per OpLabel instruction, the instruction that ends its block (None elsewhere).
    std::vector<uint32_t> blockEnds;
    // The first 32-bit integer OpConstant: the selector of a switch whose case is known.
    uint32_t switchSelectorId = None;

    // The SpecId's entry, or null when the module does not use it.
    const SpecConstantEntry *findSpecConstant(uint32_t specId) const;

private:
    void clear();
    void addEdge(uint32_t source, uint32_t target);
    bool read();
    bool buildGraph();
    bool sort();

    bool parsed = false;
};

// The standard name of an opcode ("OpIAdd"), null when the installed grammar has none.
const char *spirvOpcodeName(uint32_t opcode);

} // namespace Vexel
