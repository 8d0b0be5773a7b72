// stack_depth [--root=SYMBOL,...] RESERVE REPORT FILE.ci...: the deepest stack the
// viewer (or the program whose entries the SYMBOLs name, each starting on an
// empty stack: the entry and a resident program's handler bodies) can reach, from the
// compiler's call graphs (-fcallgraph-info=su) and the known use of the
// assembly routines. Writes one line to REPORT naming the figure
// and the chain, and fails when the chain exceeds RESERVE, when the graph
// has a cycle or an indirect call, or when a called function has no size.
#include <cxxabi.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Stack bytes of the routines written in assembly, return address included.
// A gate: the caller's 4-byte return address, 20 bytes of saved registers,
// a 2-byte return address or DS value, and the 6-byte interrupt frame; the
// handler's own use comes on top and is what the reserve's margin is for.
constexpr int GATE_BYTES = 4 + 20 + 2 + 6;
const std::map<std::string, int> ASSEMBLY_BYTES = {
    {"_Z10video_biosR4Regs", GATE_BYTES},
    {"_Z13keyboard_biosR4Regs", GATE_BYTES},
    {"_Z10clock_biosR4Regs", GATE_BYTES},
    {"_Z3dosR4Regs", GATE_BYTES},
    {"_Z9multiplexR4Regs", GATE_BYTES},
    {"memcpy", 4 + 4},
    {"memmove", 4 + 4},
    {"memset", 4 + 2},
};

// Bytes pushed inside the inline assembly of functions whose frame the
// compiler measured: saved segment registers and interrupt frames.
const std::map<std::string, int> INLINE_EXTRA_BYTES = {
    {"_Z8dos_exith", 6},
    {"_Z13stay_residentt", 6},
    {"_Z9print_ownPKc", 6},
    {"_Z9print_fartt", 2 + 6},
    {"_Z10far_fill16tttt", 2},
    {"_Z10far_copy16ttttt", 4},
};

const char* VIEWER_ROOT = "_Z10run_viewerv";

struct Graph {
    std::map<std::string, int> frame;
    std::map<std::string, std::set<std::string>> calls;
};

bool read_callgraph(const std::string& path, Graph& graph) {
    std::ifstream in(path);
    if (!in) return false;
    static const std::regex node(R"re(node: \{ title: "([^"]+)" label: ".*\\n(\d+) bytes \()re");
    static const std::regex edge(R"re(edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)")re");
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, node)) graph.frame[m[1]] = std::stoi(m[2]);
        else if (std::regex_search(line, m, edge)) graph.calls[m[1]].insert(m[2]);
    }
    return true;
}

struct Walk {
    const Graph& graph;
    std::map<std::string, int> depth;
    std::map<std::string, std::string> deepest_callee;
    std::set<std::string> open;
    std::string error;

    int bytes_of(const std::string& f) {
        if (auto a = ASSEMBLY_BYTES.find(f); a != ASSEMBLY_BYTES.end()) return a->second;
        auto fr = graph.frame.find(f);
        if (fr == graph.frame.end()) {
            error = "no stack size for " + f;
            return 0;
        }
        auto extra = INLINE_EXTRA_BYTES.find(f);
        return fr->second + (extra == INLINE_EXTRA_BYTES.end() ? 0 : extra->second);
    }

    int visit(const std::string& f) {
        if (auto d = depth.find(f); d != depth.end()) return d->second;
        if (f == "__indirect_call") {
            error = "an indirect call has no known stack use";
            return 0;
        }
        if (!open.insert(f).second) {
            error = "the call graph is recursive through " + f;
            return 0;
        }
        int deepest = 0;
        if (auto c = graph.calls.find(f); c != graph.calls.end()) {
            for (const std::string& callee : c->second) {
                int d = visit(callee);
                if (d > deepest) {
                    deepest = d;
                    deepest_callee[f] = callee;
                }
            }
        }
        open.erase(f);
        return depth[f] = bytes_of(f) + deepest;
    }

    std::string chain(std::string f) const {
        std::string text = readable(f);
        for (auto n = deepest_callee.find(f); n != deepest_callee.end(); n = deepest_callee.find(f)) {
            f = n->second;
            text += " > " + readable(f);
        }
        return text;
    }

    // The plain function name: file-local functions carry "file:" in front.
    static std::string readable(const std::string& symbol) {
        const std::string name = symbol.substr(symbol.rfind(':') + 1);
        int status = 0;
        char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
        std::string text = status == 0 ? plain : name;
        std::free(plain);
        const std::string anonymous = "(anonymous namespace)::";
        for (size_t at; (at = text.find(anonymous)) != std::string::npos;) text.erase(at, anonymous.size());
        return text.substr(0, text.find('('));
    }
};

int fail(const std::string& message) {
    std::fprintf(stderr, "stack_depth: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string roots = VIEWER_ROOT;
    const std::string root_option = "--root=";
    if (argc > 1 && std::string(argv[1]).starts_with(root_option)) {
        roots = std::string(argv[1]).substr(root_option.size());
        --argc;
        ++argv;
    }
    if (argc < 4) return fail("usage: stack_depth [--root=SYMBOL,...] RESERVE REPORT FILE.ci...");
    const int reserve = std::stoi(argv[1], nullptr, 0);
    Graph graph;
    for (int i = 3; i < argc; ++i)
        if (!read_callgraph(argv[i], graph)) return fail(std::string("cannot read ") + argv[i]);

    Walk walk{graph, {}, {}, {}, {}};
    int worst = -1;
    std::string root;
    for (size_t at = 0; at <= roots.size();) {
        size_t end = std::min(roots.find(',', at), roots.size());
        const std::string r = roots.substr(at, end - at);
        const int d = walk.visit(r);
        if (!walk.error.empty()) return fail(walk.error);
        if (d > worst) worst = d, root = r;
        at = end + 1;
    }

    const std::string line = "stack: " + std::to_string(worst) + " of " + std::to_string(reserve) +
                             " bytes, " + std::to_string(reserve - worst) +
                             " left for interrupt handlers; deepest: " + walk.chain(root) + "\n";
    std::ofstream out(argv[2], std::ios::trunc);
    out << line;
    if (!out) return fail(std::string("cannot write ") + argv[2]);
    std::fputs(line.c_str(), stdout);
    if (worst > reserve) return fail("the stack exceeds the reserve");
    return 0;
}
