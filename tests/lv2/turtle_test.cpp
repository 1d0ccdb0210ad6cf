// The bundle's description as Debian's LV2 tools read it: valid against the
// LV2 schemas, found by lilv, and telling the same ranges, defaults and
// labels as the module's own descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine.h"
#include "lv2/ports.h"
#include "lv2_path.h"
#include "presets.h"
#include "tests/support/temp_dir.h"

namespace spindrift::lv2::test {
namespace {

// One "Port N:" section of lv2info's report.
struct PortInfo {
    // The tests read this with [], so a field that lv2info did not print reads as an empty string
    // and fails the comparison instead of throwing.
    std::map<std::string, std::string> fields;  // "Symbol" -> "dwell"
    std::vector<std::string> scalePoints;       // "0 = \"Stable\""
};

std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    const size_t e = s.find_last_not_of(" \t");
    // For an all-blank string b is npos, and substr would throw for that start, so the empty case
    // is decided first.
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Reads the report line by line and keeps three pieces of state: the port whose section is open,
// the field last read and whether scale points are being listed. Lines before the first port
// heading are dropped because port is still null. The pointers into the maps stay valid, since a
// std::map does not move its elements when others are added.
std::map<int, PortInfo> parse_ports(const std::string& report) {
    std::map<int, PortInfo> ports;
    PortInfo* port = nullptr;
    std::string* last = nullptr;
    bool inScalePoints = false;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const std::string t = trim(line);
        if (t.rfind("Port ", 0) == 0 && t.back() == ':') {
            // stoi stops at the colon, so "Port 3:" opens the section of port 3. Clearing last
            // keeps a stray line from being added to the previous port's field.
            port = &ports[std::stoi(t.substr(5))];
            last = nullptr;
            inScalePoints = false;
        } else if (port && t == "Scale Points:") {
            // Tested before the general field case below, because this heading also starts with a
            // capital and holds a colon and would otherwise be stored as a field.
            inScalePoints = true;
        } else if (port && inScalePoints && t.find(" = \"") != std::string::npos) {
            port->scalePoints.push_back(t);
        } else if (port && std::isupper(static_cast<unsigned char>(t[0])) &&
                   t.find(':') != std::string::npos) {
            inScalePoints = false;
            // The first colon ends the name. Values are often URIs with colons of their own, and a
            // further URI on its own line starts with a small letter, so it is joined to the field
            // above and not taken as a new one.
            const size_t colon = t.find(':');
            last = &port->fields[t.substr(0, colon)];
            *last = trim(t.substr(colon + 1));
        } else if (port && last && !t.empty()) {
            *last += " " + t;  // a further value of the field above
        }
    }
    return ports;
}

// lilv lists scale points in no fixed order.
std::vector<std::string> sorted(std::vector<std::string> v) {
    // v is a copy, so the caller's list keeps its order. The order is that of text, not of
    // numbers.
    std::sort(v.begin(), v.end());
    return v;
}

// Six decimals, as lv2info prints port ranges: 75 becomes "75.000000".
std::string number(int32_t v) { return std::to_string(v) + ".000000"; }

std::string bundle_file(const char* name) { return std::string(SPINDRIFT_LV2_BUNDLE) + "/" + name; }

// Both the prefix scan and the validator's command line go through this list, so a further Turtle
// file in the bundle is checked only once it is named here.
const char* const kBundleFiles[] = {"manifest.ttl", "spindrift.ttl", "presets.ttl"};

// The LV2 schema bundles, as lv2-dev installs them; whatever
// else is installed beside them (other plugins) is not ours to validate.
constexpr const char* kSchemaDir = "/usr/lib/lv2";

// The schema bundle that defines a namespace our Turtle uses: the LV2 core,
// an LV2 extension, or the general vocabularies (RDF, RDFS, DOAP...).
std::string schema_bundle(const std::string& ns) {
    const std::string lv2 = "http://lv2plug.in/ns/";
    // The core sits directly under the base and not in one of the two groups below, so it needs
    // its own case.
    if (ns == lv2 + "lv2core#") return "core.lv2";
    for (const std::string group : {"ext/", "extensions/"}) {
        if (ns.rfind(lv2 + group, 0) == 0 && ns.back() == '#') {
            // Cuts off the base, the group and the final #. For the urid namespace the length is
            // 30 - 21 - 4 - 1 = 4, which leaves "urid" and gives "urid.lv2".
            return ns.substr(lv2.size() + group.size(), ns.size() - lv2.size() - group.size() - 1) +
                   ".lv2";
        }
    }
    // Whatever matched no LV2 group lands here, an unknown namespace included.
    return "schemas.lv2";
}

// Every schema bundle that a prefix of our bundle's files names.
std::set<std::string> schema_bundles_used() {
    std::set<std::string> bundles;
    for (const char* file : kBundleFiles) {
        std::istringstream lines(spindrift::test::read_text(bundle_file(file)));
        for (std::string line; std::getline(lines, line);) {
            const size_t open = line.find('<');
            // Without a '<' open is npos, and a search from there gives npos too, so the check
            // below rejects the line before substr is reached.
            const size_t close = line.find('>', open);
            // Only the @prefix form at the very start of a line counts; an indented one is passed
            // over. A prefix counts even when nothing in the file uses it.
            if (line.rfind("@prefix", 0) == 0 && close != std::string::npos) {
                bundles.insert(schema_bundle(line.substr(open + 1, close - open - 1)));
            }
        }
    }
    return bundles;
}

TEST(Lv2Turtle, SchemaBundleOfEachNamespace) {
    const struct {
        const char* ns;
        const char* bundle;
    } cases[] = {
        {"http://lv2plug.in/ns/lv2core#", "core.lv2"},
        {"http://lv2plug.in/ns/ext/urid#", "urid.lv2"},
        {"http://lv2plug.in/ns/ext/port-props#", "port-props.lv2"},
        {"http://lv2plug.in/ns/extensions/units#", "units.lv2"},
        {"http://www.w3.org/2000/01/rdf-schema#", "schemas.lv2"},
        {"http://usefulinc.com/ns/doap#", "schemas.lv2"},
    };
    // The last two cases go through the fallback, the others through the core case and the two
    // groups.
    for (const auto& c : cases) EXPECT_EQ(schema_bundle(c.ns), c.bundle) << c.ns;
}

TEST(Lv2Turtle, ValidatesAgainstTheLv2Schemas) {
    const std::set<std::string> schemas = schema_bundles_used();
    // Stops here when the scan missed the core prefix, since the validator would then run without
    // the schema that defines plugins and ports.
    ASSERT_TRUE(schemas.count("core.lv2")) << "no lv2core prefix found in the bundle";
    std::string command = "sord_validate";
    for (const std::string& schema : schemas) {
        const std::string dir = std::string(kSchemaDir) + "/" + schema;
        // Checked first because a pattern in a missing directory would match nothing, and the
        // shell would hand it to the validator unexpanded.
        ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir << " missing (lv2-dev)";
        command += " " + dir + "/*.ttl";
    }
    for (const char* file : kBundleFiles) command += " " + bundle_file(file);
    const ProcessResult r = run_shell(command);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The messages are searched as well as the exit status, so a complaint fails the test even if
    // the tool exits with 0.
    EXPECT_EQ(r.err.find("error"), std::string::npos) << command << "\n" << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << command << "\n" << r.err;
}

TEST(Lv2Turtle, LilvFindsExactlyOurPlugin) {
    const ProcessResult r = run_shell(with_lv2_path() + "lv2ls");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The whole output is compared: a second plugin on the path would add a line and fail, as
    // would a missing one.
    EXPECT_EQ(r.out, std::string(kPluginUri) + "\n");
    EXPECT_EQ(r.err, "");
}

// lv2info runs once for the suite; when it fails, the suite fails once and
// each test is skipped instead of reading a report that is not there.
class Lv2Info : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const ProcessResult r = run_shell(with_lv2_path() + "lv2info " + kPluginUri);
        if (r.exitCode != 0) {
            failure_ = "lv2info exited with " + std::to_string(r.exitCode) + ": " + r.err;
            ADD_FAILURE() << failure_;
            return;
        }
        // Both are set together and only on success, so SetUp can test report_ alone and still
        // vouch for ports_.
        report_ = r.out;
        ports_ = parse_ports(r.out);
    }
    static void TearDownTestSuite() {
        report_.reset();
        ports_.reset();
    }
    void SetUp() override {
        // A skip in SetUp keeps the test body from running. The bodies dereference report_ and
        // ports_ without a check and rely on this.
        if (!report_) GTEST_SKIP() << failure_;
    }
    static inline std::string failure_;
    static inline std::optional<std::string> report_;
    // Shared by the tests of the suite. Looking up a field with [] may add an empty entry, which
    // later reads the same as a missing one; a missing port makes at() throw.
    static inline std::optional<std::map<int, PortInfo>> ports_;
};

TEST_F(Lv2Info, ReportsTheLatencyPort) {
    // The blanks are part of the match, so this depends on lv2info's column layout.
    EXPECT_NE(report_->find("Has latency:       yes, reported by port " + std::to_string(kLatency)),
              std::string::npos)
        << *report_;
    PortInfo& latency = ports_->at(kLatency);
    EXPECT_EQ(latency.fields["Symbol"], "latency");
    EXPECT_NE(latency.fields["Type"].find("lv2core#ControlPort"), std::string::npos);
    // By designation: the reportsLatency property is deprecated.
    EXPECT_EQ(latency.fields["Designation"], "http://lv2plug.in/ns/lv2core#latency");
    // Also holds when the port has no Properties field at all, because [] then gives an empty
    // string.
    EXPECT_EQ(latency.fields["Properties"].find("reportsLatency"), std::string::npos);
}

// Plugin managers show a maintainer as the vendor.
TEST_F(Lv2Info, NamesItsMaintainer) {
    EXPECT_NE(report_->find("Author:            Spindrift developers\n"), std::string::npos)
        << *report_;
}

// Hosts show the enabled designation as the plugin's bypass switch.
TEST_F(Lv2Info, OffersOnOffAsTheBypassSwitchSwitchedOn) {
    PortInfo& onoff = ports_->at(kOnOff);
    EXPECT_EQ(onoff.fields["Designation"], "http://lv2plug.in/ns/lv2core#enabled");
    EXPECT_EQ(onoff.fields["Default"], number(kOnOffDefault));
    // Holds On/Off to the same labels as Mono. Both sides are sorted, so only the set of points
    // counts.
    EXPECT_EQ(sorted(onoff.scalePoints), sorted(ports_->at(kMono).scalePoints));
}

TEST_F(Lv2Info, ListsTheStereoAudioPorts) {
    const struct {
        Port port;
        const char* symbol;
        const char* group;
        const char* side;
    } audio[] = {{kInLeft, "in_l", "in", "left"},
                 {kInRight, "in_r", "in", "right"},
                 {kOutLeft, "out_l", "out", "left"},
                 {kOutRight, "out_r", "out", "right"}};
    for (const auto& a : audio) {
        PortInfo& p = ports_->at(a.port);
        SCOPED_TRACE(a.symbol);
        EXPECT_EQ(p.fields["Symbol"], a.symbol);
        EXPECT_NE(p.fields["Type"].find("lv2core#AudioPort"), std::string::npos);
        // One stereo group each way, its channels by designation.
        EXPECT_EQ(p.fields["Group"], std::string(kPluginUri) + "#" + a.group);
        EXPECT_EQ(p.fields["Designation"],
                  std::string("http://lv2plug.in/ns/ext/port-groups#") + a.side);
    }
    // The loop above proves that the four audio ports are there; this count catches a port too
    // many or too few among the rest.
    EXPECT_EQ(ports_->size(), static_cast<size_t>(kPortCount));
}

// Names as the user sees them; symbols are the engine's parameter names.
TEST_F(Lv2Info, DescribesEveryControlAsTheModuleDoes) {
    // Read with at(), which throws for a parameter that is not listed, so a new control port needs
    // its name added here.
    const std::map<int32_t, const char*> names = {
        {fxparam::kOnOff, "On/Off"}, {fxparam::kMode, "Mode"},     {fxparam::kDwell, "Dwell"},
        {fxparam::kGain, "Gain"},    {fxparam::kWetMix, "WetMix"}, {fxparam::kMono, "Mono"},
        {fxparam::kTrail, "Trail"}};
    Module module(SPINDRIFT_MODULE_PATH);
    for (const ControlPort& cp : kControlPorts) {
        const FxParamDesc& d = module.desc(cp.param);
        PortInfo& p = ports_->at(cp.port);
        SCOPED_TRACE(kParamNames[cp.param]);
        EXPECT_EQ(p.fields["Symbol"], kParamNames[cp.param]);
        EXPECT_EQ(p.fields["Name"], names.at(cp.param));
        EXPECT_EQ(p.fields["Minimum"], number(0));
        EXPECT_EQ(p.fields["Maximum"], number(d.maxValue));
        // On/Off is the one control whose default is not taken from the module: the port uses
        // kOnOffDefault.
        EXPECT_EQ(p.fields["Default"],
                  number(cp.param == fxparam::kOnOff ? kOnOffDefault : d.defaultValue));
        EXPECT_NE(p.fields["Properties"].find("lv2core#integer"), std::string::npos);
    }
}

// Where the module has labels, the port has them as scale points.
TEST_F(Lv2Info, LabelsValuesWithTheModulesOwnTexts) {
    Module module(SPINDRIFT_MODULE_PATH);
    for (const ControlPort& cp : kControlPorts) {
        const FxParamDesc& d = module.desc(cp.param);
        // Controls without a text routine are skipped, so this test says nothing about any scale
        // points they may have.
        if (d.textRoutine == nullptr) continue;
        std::vector<std::string> expected;
        for (int32_t v = 0; v <= d.maxValue; ++v) {
            expected.push_back(std::to_string(v) + " = \"" + module.text(cp.param, v) + "\"");
        }
        // Only the port's side is sorted. expected is in numeric order, which equals text order
        // while d.maxValue is at most 9; a label for 10 would sort before the one for 2.
        EXPECT_EQ(sorted(ports_->at(cp.port).scalePoints), expected) << kParamNames[cp.param];
    }
    // Fixed texts, so a label changed in both the module and the bundle is still noticed.
    EXPECT_EQ(sorted(ports_->at(kMode).scalePoints),
              (std::vector<std::string>{"0 = \"Stable\"", "1 = \"Critical\"", "2 = \"Hazard\""}));
}

TEST_F(Lv2Info, MarksSwitchesAndTheModeForHosts) {
    for (Port toggle : {kOnOff, kMono, kTrail}) {
        EXPECT_NE(ports_->at(toggle).fields["Properties"].find("lv2core#toggled"),
                  std::string::npos)
            << toggle;
    }
    EXPECT_NE(ports_->at(kMode).fields["Properties"].find("lv2core#enumeration"),
              std::string::npos);
}

TEST_F(Lv2Info, ListsThePresetsOfThePresetTable) {
    const size_t at = report_->find("Presets:");
    ASSERT_NE(at, std::string::npos) << *report_;
    std::vector<std::string> listed;
    std::istringstream lines(report_->substr(at));
    std::string heading;
    // Drops the "Presets:" line itself; the loop then collects labels up to the first blank line
    // or the end of the report.
    std::getline(lines, heading);
    for (std::string line; std::getline(lines, line) && !trim(line).empty();)
        listed.push_back(trim(line));
    std::vector<std::string> expected;
    for (const Preset& p : kPresets) expected.emplace_back(p.label);
    EXPECT_EQ(sorted(listed), sorted(expected));
}

// The presets' port values, read back as N-Triples: preset name -> symbol -> value.
std::map<std::string, std::map<std::string, std::string>> preset_values() {
    // sordi writes one triple per line. The node of each port setting links three facts on
    // separate lines: the preset that owns it, its symbol and its value. They are gathered by node
    // first and joined after the last line, so their order does not matter.
    const ProcessResult r = run_shell("sordi " + bundle_file("presets.ttl"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> symbol, value, owner;  // by blank node
    std::istringstream lines(r.out);
    for (std::string subject, predicate, object, rest; lines >> subject >> predicate >> object;) {
        // Takes the rest of the line, the final dot included, so the next read starts at a new
        // subject. An object with blanks is cut at its first word, which does no harm to the three
        // predicates used here.
        std::getline(lines, rest);
        const std::string preset = std::string("<") + kPluginUri + ":preset:";
        if (predicate.ends_with("lv2core#port>") && subject.starts_with(preset)) {
            // The subject ends in '>', hence the - 1: what follows ":preset:" up to that sign is
            // the preset's name.
            owner[object] = subject.substr(preset.size(), subject.size() - preset.size() - 1);
        } else if (predicate.ends_with("lv2core#symbol>")) {
            symbol[subject] = object.substr(1, object.size() - 2);
        } else if (predicate.ends_with("presets#value>")) {
            // Cuts at the second quote and so drops the datatype: "75.0"^^ and its type become
            // 75.0.
            value[subject] = object.substr(1, object.find('"', 1) - 1);
        }
    }
    std::map<std::string, std::map<std::string, std::string>> values;
    // A node without a symbol or value yields an empty string here, which shows up as a difference
    // in the comparison.
    for (const auto& [node, preset] : owner) values[preset][symbol[node]] = value[node];
    return values;
}

TEST_F(Lv2Info, PresetsSetTheTablesValuesOnControlPortsByTheirSymbols) {
    std::map<std::string, std::map<std::string, std::string>> expected;
    for (const Preset& p : kPresets) {
        for (const PresetValue& v : p.values) {
            // The table names engine parameters and the bundle names port symbols; the control
            // port list leads from one to the other.
            const auto port =
                std::find_if(kControlPorts.begin(), kControlPorts.end(),
                             [&](const ControlPort& cp) { return cp.param == v.param; });
            ASSERT_NE(port, kControlPorts.end());
            // Compared as text in the form the Turtle file uses, one decimal: 75 must be written
            // there as 75.0, not 75.
            expected[p.name][ports_->at(port->port).fields["Symbol"]] =
                std::to_string(v.value) + ".0";
        }
    }
    // Comparing whole maps also catches a preset or a port setting that only one side has.
    EXPECT_EQ(preset_values(), expected);
}

}  // namespace
}  // namespace spindrift::lv2::test
