// Writes the bundle's presets from the preset table, at build time:
//   presets_turtle MANIFEST_IN BUNDLE_DIR
// BUNDLE_DIR/manifest.ttl is MANIFEST_IN followed by one entry per preset,
// and BUNDLE_DIR/presets.ttl holds the presets' labels and port values.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "engine.h"
#include "ports.h"
#include "presets.h"

namespace {

using spindrift::kParamNames;
using spindrift::kPresets;
using spindrift::Preset;
using spindrift::PresetValue;

// Both output files name a preset through this function, which is what ties its manifest entry to
// its data. The name goes in unescaped, so it may hold only characters allowed in a URI.
std::string preset_uri(const Preset& preset) {
    return std::string("<") + spindrift::lv2::kPluginUri + ":preset:" + preset.name + ">";
}

// The entries use the pset, lv2 and rdfs prefixes without declaring them, so MANIFEST_IN has to.
std::string manifest_entries() {
    std::ostringstream out;
    for (const Preset& preset : kPresets) {
        out << "\n"
            << preset_uri(preset) << "\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << spindrift::lv2::kPluginUri << "> ;\n"
            << "\trdfs:seeAlso <presets.ttl> .\n";
    }
    return out.str();
}

// Label and comment go into quoted literals unescaped: a double quote, backslash or line break in
// the preset table would make the Turtle invalid.
std::string presets_turtle() {
    std::ostringstream out;
    out << "# Written at build time from the preset table.\n"
        << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    for (const Preset& preset : kPresets) {
        out << "\n"
            << preset_uri(preset) << "\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << spindrift::lv2::kPluginUri << "> ;\n"
            << "\trdfs:label \"" << preset.label << "\" ;\n"
            << "\trdfs:comment \"" << preset.comment << "\" ;\n"
            << "\tlv2:port";
        // Separates the port nodes of one lv2:port list: a space before the first, a comma before
        // each later one. A preset needs at least one value, or the predicate is left without an
        // object.
        const char* separator = " ";
        for (const PresetValue& v : preset.values) {
            // Port symbols are the engine's parameter names; values as decimals,
            // the type hosts expect of a control port.
            out << separator << "[\n\t\tlv2:symbol \"" << kParamNames[size_t(v.param)] << "\" ;\n"
                << "\t\tpset:value " << v.value << ".0\n\t]";
            separator = " , ";
        }
        out << " .\n";
    }
    return out.str();
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closing flushes the buffer, so the test below also catches a write that fails only at the
    // end, such as on a full disk; a failed open shows there too.
    out.close();
    if (!out) std::cerr << "presets_turtle: cannot write " << path << "\n";
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: presets_turtle MANIFEST_IN BUNDLE_DIR\n";
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream manifest;
    if (in.is_open()) manifest << in.rdbuf();
    if (!in.is_open() || !in) {
        std::cerr << "presets_turtle: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::string bundle = argv[2];
    // The manifest goes first, and if it fails presets.ttl is not attempted. BUNDLE_DIR must exist
    // already, as opening a file creates no directory.
    const bool ok = write_file(bundle + "/manifest.ttl", manifest.str() + manifest_entries()) &&
                    write_file(bundle + "/presets.ttl", presets_turtle());
    return ok ? 0 : 1;
}
