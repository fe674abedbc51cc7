// The Tiled project of the levels (assets/levels/zelto.tiled-project): its object types are
// the level compiler's conventions, its commands run the level tool and show its messages, and
// its extension, run by Tiled itself headless, exports a map as exactly the bytes the compiler
// writes and opens a level file back into a map (skipped when Tiled is not installed).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_program.h"
#include "tools/level/tiled.h"

namespace {

namespace fs = std::filesystem;
using namespace programs;
using json = nlohmann::json;

const std::string source = ZELTO_SOURCE_DIR;
const std::string levels = source + "/assets/levels";

json project() {
    return json::parse(read_text(levels + "/zelto.tiled-project"));
}

struct ObjectType {
    std::map<std::string, std::pair<std::string, std::string>> properties; // name: type, default
};

// The object types file, read as Tiled writes it: one <objecttype> a type, a <property> a line.
std::map<std::string, ObjectType> object_types() {
    std::map<std::string, ObjectType> types;
    std::istringstream in(
        read_text(levels + "/" + project()["objectTypesFile"].get<std::string>()));
    const std::regex type_line(R"re(<objecttype name="([^"]*)")re");
    const std::regex property_line(
        R"re(<property name="([^"]*)" type="([^"]*)" default="([^"]*)"/>)re");
    std::string line;
    std::string current;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, type_line)) {
            current = m[1];
            types[current];
        } else if (std::regex_search(line, m, property_line)) {
            types[current].properties[m[1]] = {m[2], m[3]};
        }
    }
    return types;
}

TEST(TiledProject, ItsObjectTypesAreTheCompilersConventions) {
    const std::map<std::string, ObjectType> types = object_types();
    std::set<std::string> names;
    for (const auto& t : types) {
        names.insert(t.first);
    }
    EXPECT_EQ(names, (std::set<std::string>{"goal", "objective", "spawn", "wall"}));
    const auto bool_false = std::make_pair(std::string("bool"), std::string("false"));
    ASSERT_EQ(types.count("wall"), 1u);
    EXPECT_EQ(types.at("wall").properties,
              (std::map<std::string, std::pair<std::string, std::string>>{
                  {"ephemeral", bool_false}, {"solid_inside", bool_false}}));
    for (const char* plain : {"spawn", "objective", "goal"}) {
        EXPECT_TRUE(types.count(plain) == 1 && types.at(plain).properties.empty()) << plain;
    }

    // A map of every type, with every property both ways, as Tiled writes it: it compiles.
    const std::string map = R"({"type": "map", "orientation": "orthogonal", "layers": [
      {"type": "objectgroup", "name": "level", "objects": [
        {"id": 1, "type": "wall", "x": 0, "y": 0, "polygon": [{"x": 0, "y": 0}, {"x": 640, "y": 0}, {"x": 640, "y": 320}, {"x": 0, "y": 320}],
         "properties": [{"name": "solid_inside", "type": "bool", "value": true}, {"name": "ephemeral", "type": "bool", "value": false}]},
        {"id": 2, "type": "wall", "x": 100, "y": 200, "polygon": [{"x": 0, "y": 0}, {"x": 40, "y": 0}, {"x": 40, "y": 8}, {"x": 0, "y": 8}],
         "properties": [{"name": "ephemeral", "type": "bool", "value": true}, {"name": "solid_inside", "type": "bool", "value": false}]},
        {"id": 3, "type": "spawn", "point": true, "x": 40, "y": 250},
        {"id": 4, "type": "objective", "point": true, "x": 300, "y": 320},
        {"id": 5, "type": "goal", "x": 560, "y": 260, "width": 32, "height": 60}]}]})";
    TiledLevel level;
    std::vector<std::string> errors;
    tiled_read_map(map, "types.tmj", &level, &errors);
    LevelFileData data;
    EXPECT_TRUE(errors.empty() && tiled_compile(level, "types.tmj", &data, &errors))
        << "the object types give maps the compiler refuses:\n"
        << (errors.empty() ? "" : errors[0]);
}

TEST(TiledProject, ItsCommandsRunTheLevelToolAndShowItsMessages) {
    const json p = project();
    EXPECT_TRUE(fs::is_directory(levels + "/" + p["extensionsPath"].get<std::string>()));
    EXPECT_TRUE(
        fs::exists(levels + "/" + p["extensionsPath"].get<std::string>() + "/zelto-level.js"));
    std::map<std::string, json> commands;
    for (const json& c : p["commands"]) {
        commands[c["name"].get<std::string>()] = c;
    }
    ASSERT_EQ(commands.size(), 2u);
    const std::string dir = work_dir_in("tiled_project", "commands");
    const std::string broken = dir + "/Broken.tmj";
    std::ofstream(broken) << R"({"type": "map", "orientation": "orthogonal", "layers": [
      {"type": "objectgroup", "name": "level", "objects": [
        {"id": 12, "x": 0, "y": 0, "polygon": [{"x": 0, "y": 0}, {"x": 9, "y": 0}]}]}]})";
    for (const char* name : {"Lint", "Play"}) {
        ASSERT_EQ(commands.count(name), 1u) << name;
        const json& c = commands[name];
        EXPECT_TRUE(c["enabled"].get<bool>()) << name;
        EXPECT_TRUE(c["saveBeforeExecute"].get<bool>()) << name << ": the map is saved first";
        EXPECT_TRUE(c["showOutput"].get<bool>()) << name << ": its messages are shown";
        std::string program = c["command"].get<std::string>();
        ASSERT_EQ(program.rfind("%projectpath/", 0), 0u) << name;
        program = levels + program.substr(std::string("%projectpath").size());
        struct stat info = {};
        ASSERT_TRUE(stat(program.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0)
            << name << ": " << program << " is not a program";
        const std::string arguments = c["arguments"].get<std::string>();
        const std::string verb = std::string(name) == "Lint" ? "lint" : "play";
        EXPECT_EQ(arguments, verb + " %mapfile") << name;

        // As Tiled runs it on the current map: the map's own errors, in the form the level
        // tool gives them, and nothing started.
        const ProgramRun run =
            run_program(program,
                        {"ZELTO_BUILD_DIR=" + std::string(ZELTO_BINARY_DIR), "ZELTO_FRAMES=1",
                         "ZELTO_FRAME_HASHES=" + dir + "/hashes.txt"},
                        dir, {verb, broken});
        EXPECT_EQ(run.status, 1) << name << "\n" << run.output;
        EXPECT_EQ(run.output, broken + ": object 12: polygon has 2 points, needs at least 3\n" +
                                  broken + ": no spawn: add a point object of type 'spawn'\n" +
                                  broken + ": no goal: add a rectangle object of type 'goal'\n")
            << name;
        EXPECT_FALSE(fs::exists(dir + "/hashes.txt")) << name;
    }
    const ProgramRun clean = run_program(levels + "/../../scripts/zelto-level",
                                         {"ZELTO_BUILD_DIR=" + std::string(ZELTO_BINARY_DIR)}, dir,
                                         {"lint", levels + "/Level1.tmj"});
    EXPECT_EQ(clean.status, 0) << clean.output;
    EXPECT_EQ(clean.output, "");
}

// Tiled, headless, with the extension among its own.
class TiledHeadless : public ::testing::Test {
  protected:
    // The extension's temporary copies left in the temporary folder (Tiled keeps its own lock
    // file there too).
    std::vector<std::string> copies_left() const {
        std::vector<std::string> left;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir + "/temporary")) {
            if (entry.path().filename().string().rfind("zelto-level.", 0) == 0) {
                left.push_back(entry.path().string());
            }
        }
        return left;
    }

    void SetUp() override {
        if (std::string(ZELTO_TILED).empty()) {
            GTEST_SKIP() << "Tiled is not installed (scripts/install-deps --test installs it)";
        }
        dir = work_dir_in("tiled_project",
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir + "/home/.config/tiled/extensions");
        fs::create_directories(dir + "/runtime");
        fs::permissions(dir + "/runtime", fs::perms::owner_all);
        fs::create_directories(dir + "/temporary");
        fs::copy_file(levels + "/extensions/zelto-level.js",
                      dir + "/home/.config/tiled/extensions/zelto-level.js");
    }

    // Outside the game's sources the extension finds zelto-level on the PATH.
    ProgramRun tiled(const std::vector<std::string>& args) {
        return run_program(ZELTO_TILED,
                           {"HOME=" + dir + "/home", "XDG_CONFIG_HOME=" + dir + "/home/.config",
                            "XDG_RUNTIME_DIR=" + dir + "/runtime", "QT_QPA_PLATFORM=offscreen",
                            "TMPDIR=" + dir + "/temporary",
                            "PATH=" + std::string(ZELTO_BINARY_DIR) + ":/usr/bin:/bin"},
                           dir, args);
    }

    std::string dir;
};

TEST_F(TiledHeadless, ExportsEveryMapAsTheCompilersBytesAndOpensItsLevelFileBack) {
    size_t maps = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(levels)) {
        if (entry.path().extension() != ".tmj") {
            continue;
        }
        ++maps;
        const std::string name = entry.path().stem().string();
        // A copy of the built level: nothing is written beside the disc's files, which other
        // tests read meanwhile.
        const std::string compiled = dir + "/" + name + ".built.level";
        fs::copy_file(std::string(ZELTO_DISC_DIR) + "/resources/levels/" + name + ".level",
                      compiled);
        const std::string exported = dir + "/" + name + ".level";
        const ProgramRun run =
            tiled({"--export-map", "zelto-level", entry.path().string(), exported});
        ASSERT_EQ(run.status, 0) << name << "\n" << run.output;
        EXPECT_TRUE(read_text(exported) == read_text(compiled))
            << name << ": Tiled's export differs from zelto-level compile's " << compiled;

        // Opened by Tiled through the extension and saved as a plain map, it compiles to the
        // same level file again.
        const std::string opened = dir + "/" + name + ".json";
        const ProgramRun back = tiled({"--export-map", "json", compiled, opened});
        ASSERT_EQ(back.status, 0) << name << "\n" << back.output;
        const std::string again = dir + "/" + name + ".again.level";
        const ProgramRun compile =
            run_program(ZELTO_LEVEL_TOOL, {}, dir, {"compile", opened, again});
        ASSERT_EQ(compile.status, 0) << name << "\n" << compile.output;
        EXPECT_TRUE(read_text(again) == read_text(compiled))
            << name << ": opened and saved by Tiled";
    }
    EXPECT_EQ(maps, 14u);
    // Nothing of the extension's own is left, beside the files or in the temporary folder.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
    EXPECT_EQ(copies_left(), std::vector<std::string>{});
}

TEST_F(TiledHeadless, AMapTheCompilerRefusesIsNotExported) {
    const std::string broken = dir + "/Broken.tmj";
    std::ofstream(broken)
        << R"({"type": "map", "orientation": "orthogonal", "width": 10, "height": 10,
      "tilewidth": 16, "tileheight": 16, "layers": [
      {"type": "objectgroup", "name": "level", "objects": [
        {"id": 12, "x": 0, "y": 0, "polygon": [{"x": 0, "y": 0}, {"x": 9, "y": 0}]}]}]})";
    const ProgramRun run = tiled({"--export-map", "zelto-level", broken, dir + "/Broken.level"});
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_FALSE(fs::exists(dir + "/Broken.level"));
    EXPECT_EQ(copies_left(), std::vector<std::string>{}) << "the extension's copy of the map";
}

} // namespace
