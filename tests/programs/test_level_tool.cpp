// zelto-level: the Tiled conventions and their errors, compile / decompile round trips,
// winding, the lint, and the program's exit codes and atomic outputs. The level files it
// writes are also loaded by the game's own loader.
#include "test_level_support.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>

#include "tools/level/level_file.h"
#include "tools/level/level_meta_text.h"
#include "tools/level/lint.h"
#include "tools/level/map_build.h"
#include "tools/level/par_table.h"
#include "tools/level/tiled.h"
#include "utils/float_exact.h"

using namespace level_test;

namespace {

const std::string features_map = ZELTO_SOURCE_DIR "/tests/data/levels/features.tmj";
const std::string level1_map = ZELTO_SOURCE_DIR "/assets/levels/Level1.tmj";

// The file is opened in binary, so line ends and zero bytes arrive as they are. A file that cannot
// be opened reads as an empty string; tests that compare it with expected text or bytes then fail
// there instead of throwing.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    const std::string text = read_text(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Each line gets its line break, the last one too. That is why the expected texts in the tables
// below end in \n, and why a list without errors joins to the empty string.
std::string join(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    return all;
}

// A map holding the given objects (JSON text) in one object layer.
std::string map_of(const std::string& objects) {
    return R"({"type": "map", "orientation": "orthogonal", "tilewidth": 16, "tileheight": 16,
              "layers": [{"type": "objectgroup", "name": "level", "objects": [)" +
           objects + "]}]}";
}

// The spawn is object 1 and the goal object 2 in all maps built from these two strings. Expected
// messages such as "the first is object 1" name these ids, so the objects that the cases add use
// other ones.
const std::string spawn = R"({"id": 1, "type": "spawn", "point": true, "x": 40, "y": 40})";
// The goal covers x 200 to 232 and y 100 to 160, with y running down. The lint cases place their
// walls against these edges: a floor at y 160 touches the goal without overlapping it.
const std::string goal =
    R"({"id": 2, "type": "goal", "x": 200, "y": 100, "width": 32, "height": 60})";

// A block far under the spawn, out of the way of everything else: the body has somewhere to
// land.
const std::string floor_under_spawn =
    R"({"id": 40, "x": 0, "y": 0, "polygon": [{"x": 0, "y": 300}, {"x": 60, "y": 300}, {"x": 60, "y": 320}, {"x": 0, "y": 320}]})";

// The comma is added only when there are objects to follow, since JSON allows none before the
// closing bracket. An empty argument gives the smallest map that compiles: a spawn and a goal.
std::string with_spawn_and_goal(const std::string& objects) {
    return map_of(spawn + ", " + goal + (objects.empty() ? "" : ", " + objects));
}

// The object itself sits at (0, 0), so the given points are also the wall's positions in the
// level. extra is further JSON fields of the object, without a leading comma.
std::string polygon(int id, const std::string& points, const std::string& extra = "") {
    return "{\"id\": " + std::to_string(id) + ", \"x\": 0, \"y\": 0, \"polygon\": [" + points +
           "]" + (extra.empty() ? "" : ", " + extra) + "}";
}

// With y running down, right, then down, then left is clockwise as seen on the screen. The winding
// tests rely on this order and on the first point being (0, 0).
const std::string square_cw =
    R"({"x": 0, "y": 0}, {"x": 100, "y": 0}, {"x": 100, "y": 100}, {"x": 0, "y": 100})";

// Every error of reading and compiling the map, one per line.
std::string compile_errors(const std::string& map_text, LevelFileData* out = nullptr) {
    // Reading and compiling are separate steps that add to one list of errors. A map that was read
    // with errors is not compiled, so out then receives a default LevelFileData and the text holds
    // the reader's errors alone.
    TiledLevel level;
    std::vector<std::string> errors;
    // The name given here leads every message, which is why all the expected texts start with
    // "bad.tmj".
    tiled_read_map(map_text, "bad.tmj", &level, &errors);
    LevelFileData data;
    if (errors.empty()) {
        tiled_compile(level, "bad.tmj", &data, &errors);
    }
    if (out != nullptr) {
        *out = data;
    }
    return join(errors);
}

// EXPECT_EQ does not stop the caller's test: after a failure the data returned may be empty.
// Callers therefore ASSERT the number of walls or objectives before they index into them.
LevelFileData compile_ok(const std::string& map_text) {
    LevelFileData data;
    const std::string errors = compile_errors(map_text, &data);
    EXPECT_EQ(errors, "") << "the map should compile";
    return data;
}

// Reading errors and lint findings share one list, and lint_level is called even when reading
// failed. AFileThatIsNoMapHasOnlyItsError holds lint_level to adding nothing of its own in that
// case.
std::string lint(const std::string& map_text) {
    TiledLevel level;
    std::vector<std::string> findings;
    tiled_read_map(map_text, "lint.tmj", &level, &findings);
    lint_level(level, "lint.tmj", &findings);
    return join(findings);
}

// The expected text is all that reading and compiling report, so a further, unwanted error fails a
// row just as a missing one does. A new row needs a map with exactly the mistakes it names.
TEST(LevelToolCompile, BadMapsAreRefusedWithTheirObjectAndWhatIsWrong) {
    // Some rows pin less obvious rules. Object 18 sits at x 16777000 and its point at 1000: each
    // is within the limit of 16777216, but the sum 16778000 is not, so the limit applies to the
    // final position. The last row has two bad objects and expects both messages: reading goes on
    // past the first bad object.
    const struct {
        const char* what;
        std::string map;
        std::string expected;
    } cases[] = {
        {"two points",
         with_spawn_and_goal(
             R"({"id": 12, "x": 5, "y": 5, "polygon": [{"x": 0, "y": 0}, {"x": 10, "y": 0}]})"),
         "bad.tmj: object 12: polygon has 2 points, needs at least 3\n"},
        {"rotated", with_spawn_and_goal(polygon(3, square_cw, R"("rotation": 90)")),
         "bad.tmj: object 3: is rotated; rotated objects are not supported\n"},
        {"ellipse",
         with_spawn_and_goal(
             R"({"id": 4, "ellipse": true, "x": 0, "y": 0, "width": 10, "height": 10})"),
         "bad.tmj: object 4: is an ellipse; ellipses are not supported (draw walls as polygons)\n"},
        {"polyline",
         with_spawn_and_goal(
             R"({"id": 5, "x": 0, "y": 0, "polyline": [{"x": 0, "y": 0}, {"x": 9, "y": 9}]})"),
         "bad.tmj: object 5: is a polyline; polylines are not supported (walls are closed "
         "polygons)\n"},
        {"text", with_spawn_and_goal(R"({"id": 6, "x": 0, "y": 0, "text": {"text": "hi"}})"),
         "bad.tmj: object 6: is a text; texts are not supported\n"},
        {"tile",
         with_spawn_and_goal(R"({"id": 7, "gid": 3, "x": 0, "y": 0, "width": 16, "height": 16})"),
         "bad.tmj: object 7: is a tile; tiles are not supported\n"},
        {"template", with_spawn_and_goal(R"({"id": 8, "template": "wall.tx", "x": 0, "y": 0})"),
         "bad.tmj: object 8: made from a template; detach it from its template first\n"},
        {"a point of unknown type",
         with_spawn_and_goal(R"({"id": 9, "type": "objectiv", "point": true, "x": 0, "y": 0})"),
         "bad.tmj: object 9: a point of type 'objectiv'; points are of type 'spawn' or "
         "'objective'\n"},
        {"a rectangle without type",
         with_spawn_and_goal(R"({"id": 10, "x": 0, "y": 0, "width": 5, "height": 5})"),
         "bad.tmj: object 10: a rectangle without a type; the only rectangle is the goal (walls "
         "are polygons)\n"},
        {"a polygon of type goal", with_spawn_and_goal(polygon(11, square_cw, R"("type": "goal")")),
         "bad.tmj: object 11: a polygon of type 'goal'; polygons are walls (no type, or 'wall')\n"},
        {"ephemeral not a bool",
         with_spawn_and_goal(polygon(
             13, square_cw,
             R"("properties": [{"name": "ephemeral", "type": "string", "value": "true"}])")),
         "bad.tmj: object 13: property 'ephemeral' must be a bool\n"},
        {"a misspelt property",
         with_spawn_and_goal(
             polygon(14, square_cw,
                     R"("properties": [{"name": "ephemral", "type": "bool", "value": true}])")),
         "bad.tmj: object 14: unknown property 'ephemral' (walls have ephemeral and "
         "solid_inside)\n"},
        {"a property on a point",
         map_of(
             R"({"id": 1, "type": "spawn", "point": true, "x": 40, "y": 40, "properties": [{"name": "ephemeral", "type": "bool", "value": true}]}, )" +
             goal),
         "bad.tmj: object 1: unknown property 'ephemeral' (a spawn has none)\n"},
        {"two spawns",
         with_spawn_and_goal(R"({"id": 15, "type": "spawn", "point": true, "x": 1, "y": 1})"),
         "bad.tmj: object 15: a second spawn (the first is object 1)\n"},
        {"two goals",
         with_spawn_and_goal(
             R"({"id": 16, "type": "goal", "x": 1, "y": 1, "width": 32, "height": 40})"),
         "bad.tmj: object 16: a second goal (the first is object 2)\n"},
        {"no spawn", map_of(goal), "bad.tmj: no spawn: add a point object of type 'spawn'\n"},
        {"no goal, no spawn", map_of(""),
         "bad.tmj: no spawn: add a point object of type 'spawn'\nbad.tmj: no goal: add a rectangle "
         "object of type 'goal'\n"},
        {"a coordinate out of range",
         with_spawn_and_goal(
             R"({"id": 17, "type": "objective", "point": true, "x": 1e30, "y": 0})"),
         "bad.tmj: object 17: x 1e+30 is out of range (at most 16777216 pixels from the origin)\n"},
        {"a polygon point out of range",
         with_spawn_and_goal(
             R"({"id": 18, "x": 16777000, "y": 0, "polygon": [{"x": 0, "y": 0}, {"x": 1000, "y": 0}, {"x": 0, "y": 5}]})"),
         "bad.tmj: object 18: polygon point x 16778000 is out of range (at most 16777216 pixels "
         "from the origin)\n"},
        {"type and class disagree",
         with_spawn_and_goal(
             R"({"id": 19, "type": "spawn", "class": "objective", "point": true, "x": 0, "y": 0})"),
         "bad.tmj: object 19: has type 'spawn' and class 'objective'\n"},
        {"a goal of negative height",
         map_of(spawn +
                R"(, {"id": 20, "type": "goal", "x": 0, "y": 0, "width": 32, "height": -4})"),
         "bad.tmj: object 20: the goal has a negative width or height\n"},
        {"isometric", R"({"type": "map", "orientation": "isometric", "layers": []})",
         "bad.tmj: orientation \"isometric\" is not supported; levels are orthogonal maps\n"},
        {"a tileset", R"({"type": "tileset", "name": "walls"})",
         "bad.tmj: not a Tiled map (type \"tileset\")\n"},
        {"no layers", R"({"type": "map"})", "bad.tmj: not a Tiled map (no layers)\n"},
        {"max_vertices too small",
         R"({"type": "map", "properties": [{"name": "max_vertices", "type": "int", "value": 3}], "layers": [{"type": "objectgroup", "objects": [)" +
             spawn + ", " + goal + ", " + polygon(21, square_cw) + "]}]}",
         "bad.tmj: the map's max_vertices 3 is less than the largest wall's 4 points\n"},
        {"every error at once",
         with_spawn_and_goal(polygon(22, R"({"x": 0, "y": 0})") +
                             R"(, {"id": 23, "ellipse": true, "x": 0, "y": 0})"),
         "bad.tmj: object 22: polygon has 1 point, needs at least 3\nbad.tmj: object 23: is an "
         "ellipse; ellipses are not supported (draw walls as polygons)\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compile_errors(c.map), c.expected) << c.what;
    }
}

TEST(LevelToolCompile, AJsonSyntaxErrorNamesItsLine) {
    // The stray comma is on the third line of the text, after two line breaks, hence ":3".
    const std::string errors = compile_errors("{\n \"type\": \"map\",\n \"layers\": [,]\n}\n");
    // rfind with position 0 tries only the start of the string, so a result of 0 means "begins
    // with". The rest of the message is the JSON parser's own wording and is left unchecked.
    EXPECT_EQ(errors.rfind("bad.tmj:3: not a Tiled JSON map: parse error", 0), 0u) << errors;
}

// ------------------------------------------------------------------ nesting

std::string repeat(const std::string& text, size_t n) {
    std::string all;
    // The tests repeat texts up to 87,285 times; reserving the full size once avoids growing the
    // string again and again.
    all.reserve(text.size() * n);
    for (size_t i = 0; i < n; ++i) {
        all += text;
    }
    return all;
}

// A map whose only layer sits inside n nested group layers, on one line.
std::string in_groups(size_t n, const std::string& layer) {
    // Each group adds two to the nesting, its object and its "layers" list. An object of the
    // innermost layer is 5 deep without groups and 5 + 2n deep in n groups. The two repeat calls
    // must use the same n, or the brackets do not pair up.
    return R"({"type": "map", "layers": [)" +
           repeat(R"({"type": "group", "name": "g", "layers": [)", n) + layer + repeat("]}", n) +
           "]}";
}

// The spawn, the goal and a floor under the spawn in one object layer; the spawn carries an
// extra field that the reader ignores, on a line of its own.
std::string level_layer(const std::string& spawn_extra) {
    return R"({"type": "objectgroup", "name": "level", "objects": [
{"id": 1, "type": "spawn", "point": true, "x": 40, "y": 40, "editor": )" +
           spawn_extra + "},\n" + goal + ", " + floor_under_spawn + "]}";
}

// The line number goes before this text and the file's name before that, so the same constant
// serves the tests of compile, of lint and of the program itself.
const std::string too_deep = ": not a Tiled JSON map: lists and objects nested more than 64 deep";

// One table serves three checks: the reader, the lint and the program. expected leaves out the
// file's name because each of them calls the map something else.
struct HostileMap {
    const char* what;
    std::string map;
    std::string expected; // the error after the file's name; empty when the map compiles
};

// Small maps, as an attack makes them, that nest lists, objects or group layers thousands deep,
// and the deepest map there may be.
std::vector<HostileMap> hostile_maps() {
    // The property is left open after "value": each row appends its own nested value and then the
    // closing "}]".
    const std::string ephemeral =
        R"("properties": [{"name": "ephemeral", "type": "bool", "value": )";
    // The last three rows sit on both sides of the limit. In 28 groups the spawn is 5 + 56 = 61
    // deep, and three lists in it reach 64, which is allowed. A fourth list gives 65; a 29th group
    // gives 63 + 3 = 66. Both are refused, so a limit that is off by one fails a row here.
    return {
        {"a type of 70,000 nested lists",
         R"({"type":)" + repeat("[", 70000) + repeat("]", 70000) + "}", ":1" + too_deep},
        {"a wall's property value of 87,285 nested lists",
         with_spawn_and_goal(
             polygon(3, square_cw, ephemeral + repeat("[", 87285) + repeat("]", 87285) + "}]")),
         ":2" + too_deep},
        {"a wall's property value of 60,000 nested objects",
         with_spawn_and_goal(
             polygon(3, square_cw,
                     ephemeral + repeat(R"({"a":)", 60000) + "0" + repeat("}", 60000) + "}]")),
         ":2" + too_deep},
        {"14,000 nested group layers", in_groups(14000, level_layer("0")), ":1" + too_deep},
        // The spawn is 5 deep, 61 in 28 groups; its field adds 3: 64 in all.
        {"the deepest map", in_groups(28, level_layer("[[[]]]")), ""},
        {"one list deeper", in_groups(28, level_layer("[[[[]]]]")), ":2" + too_deep},
        {"one group deeper", in_groups(29, level_layer("[[[]]]")), ":2" + too_deep},
    };
}

TEST(LevelToolCompile, MapsNestedTooDeepAreRefusedAsTheyAreRead) {
    for (const HostileMap& c : hostile_maps()) {
        const std::string expected = c.expected.empty() ? "" : "bad.tmj" + c.expected + "\n";
        // The whole text is compared: nesting that is too deep gives this one error and nothing
        // after it, such as a missing spawn.
        EXPECT_EQ(compile_errors(c.map), expected) << c.what;
        const std::string findings = lint(c.map);
        // Only the first line is compared. When there are no findings, find gives npos, npos + 1
        // wraps round to 0, and the part taken is empty, so the deepest map has to lint clean as
        // well.
        EXPECT_EQ(findings.substr(0, findings.find('\n') + 1),
                  c.expected.empty() ? "" : "lint.tmj" + c.expected + "\n")
            << c.what;
    }
}

TEST(LevelToolCompile, BracketsInNamesDoNotCountAndTheFirstProblemIsTheOneReported) {
    // Forty times "[{" is 80 opening brackets, more than the 64 allowed, so a reader that counted
    // brackets inside strings would refuse the first two maps.
    const std::string brackets = repeat("[{", 40);
    const struct {
        const char* what;
        std::string map;
        std::string expected_start;
    } cases[] = {
        {"brackets in a name", R"({"type": "map", "name": ")" + brackets + R"(", "layers": []})",
         "bad.tmj: no spawn: add a point object of type 'spawn'\n"},
        {"brackets after an escaped quote",
         R"({"type": "map", "name": "\")" + brackets + R"(\\", "layers": []})",
         "bad.tmj: no spawn: add a point object of type 'spawn'\n"},
        {"deep nesting after a name that ends in a backslash",
         R"({"type": "map", "name": "\\", "editor": )" + repeat("[", 70000) + repeat("]", 70000) +
             "}",
         "bad.tmj:1" + too_deep},
        {"a syntax error before deep nesting",
         "{\n \"type\": \"map\",\n \"layers\": [,\n" + repeat("[", 70000) + repeat("]", 70000) +
             "]}",
         "bad.tmj:3: not a Tiled JSON map: parse error"},
        {"deep nesting before a syntax error", R"({"type": )" + repeat("[", 100) + "\n,,,",
         "bad.tmj:1" + too_deep},
    };
    for (const auto& c : cases) {
        const std::string errors = compile_errors(c.map);
        // Only the start is compared: the maps without layers also lack a goal, which adds a
        // second line. The message is cut to 200 characters to keep a failure readable.
        EXPECT_EQ(errors.substr(0, c.expected_start.size()), c.expected_start)
            << c.what << ": got " << errors.substr(0, 200);
    }
}

TEST(LevelToolCompile, TheMapsConventionsBecomeTheLevelFile) {
    // An objective's point is its sprite's bottom-left corner as in the file; the goal's
    // rectangle gives left, top and bottom; object positions add to polygon points.
    const LevelFileData data = compile_ok(with_spawn_and_goal(
        R"({"id": 3, "type": "objective", "point": true, "x": 70.5, "y": 120},
           {"id": 4, "x": 10, "y": 20, "polygon": [{"x": 0, "y": 0}, {"x": 30, "y": 0}, {"x": 30, "y": 0.1}],
            "properties": [{"name": "ephemeral", "type": "bool", "value": true}]})"));
    EXPECT_EQ(data.spawn.x, 40.0f);
    EXPECT_EQ(data.spawn.y, 40.0f);
    EXPECT_EQ(data.goal_x, 200.0f);
    EXPECT_EQ(data.goal_top, 100.0f);
    // The file keeps the goal's edges, not its height: top 100 and height 60 give the bottom 160.
    EXPECT_EQ(data.goal_bottom, 160.0f);
    // ASSERT, since the lines after it index the list; a wrong count has to end the test before
    // that. The same goes for the walls and their points below.
    ASSERT_EQ(data.objectives.size(), 1u);
    EXPECT_EQ(data.objectives[0].x, 70.5f);
    EXPECT_EQ(data.objectives[0].y, 120.0f);
    ASSERT_EQ(data.walls.size(), 1u);
    EXPECT_EQ(data.walls[0].ephemeral, 1u);
    ASSERT_EQ(data.walls[0].points.size(), 3u);
    // The object's x of 10 and the point's 30 add up to 40.
    EXPECT_EQ(data.walls[0].points[2].x, 40.0f);
    EXPECT_EQ(data.walls[0].points[2].y, (float)(20.0 + 0.1)) << "rounded once, after the sum";
    // The map sets no max_vertices, so the file gets the number of points of its largest wall,
    // here the triangle's 3.
    EXPECT_EQ(data.max_vertices, 3u);
}

TEST(LevelToolCompile, WallsAreWoundClockwiseOrTheOtherWayWhenSolidInside) {
    // The same four corners as square_cw in the opposite order, starting at the same corner, so a
    // case can tell a changed winding from a changed starting point.
    const std::string square_ccw =
        R"({"x": 0, "y": 0}, {"x": 0, "y": 100}, {"x": 100, "y": 100}, {"x": 100, "y": 0})";
    const std::string solid_inside =
        R"("properties": [{"name": "solid_inside", "type": "bool", "value": true}])";
    // Each way of drawing is paired with each kind of wall. The result depends on solid_inside
    // alone, so the way the polygon was drawn in the map must make no difference.
    const struct {
        const char* what;
        std::string object;
        bool clockwise;
    } cases[] = {
        {"drawn clockwise", polygon(3, square_cw), true},
        {"drawn counter-clockwise", polygon(3, square_ccw), true},
        {"solid_inside, drawn clockwise", polygon(3, square_cw, solid_inside), false},
        {"solid_inside, drawn counter-clockwise", polygon(3, square_ccw, solid_inside), false},
    };
    for (const auto& c : cases) {
        const LevelFileData data = compile_ok(with_spawn_and_goal(c.object));
        ASSERT_EQ(data.walls.size(), 1u) << c.what;
        const std::vector<LevelFilePoint>& points = data.walls[0].points;
        // The sign of the area gives the winding. For (0, 0), (100, 0), (100, 100), (0, 100) the
        // usual sum of cross products is 10000 + 10000 = 20000: positive, clockwise with y down.
        EXPECT_EQ(tiled_polygon_area2(points) > 0.0, c.clockwise)
            << c.what << ": expected " << (c.clockwise ? "clockwise" : "counter-clockwise");
        // Turning a wall round has to keep its first point first: (0, 0), (0, 100), (100, 100),
        // (100, 0) becomes (0, 0), (100, 0), (100, 100), (0, 100). Reversing the whole list would
        // start at (100, 0) instead.
        EXPECT_TRUE(float_is_zero(points[0].x) && float_is_zero(points[0].y))
            << c.what << ": the first point moved";
    }
}

// The compiled walls as the game builds them: a normal wall's normals point away from its
// middle, a solid_inside wall's towards it.
TEST(LevelToolCompile, TheGameSeesOutwardNormalsAndInwardOnesWhenSolidInside) {
    ScratchDir dir;
    // Both walls are drawn against their final winding, the normal one counter-clockwise and the
    // solid_inside one clockwise. The compiler has to turn each of them round for the normals to
    // come out right.
    const LevelFileData data = compile_ok(with_spawn_and_goal(
        polygon(
            3,
            R"({"x": 0, "y": 0}, {"x": 0, "y": 100}, {"x": 100, "y": 100}, {"x": 100, "y": 0})") +
        ", " +
        R"({"id": 4, "x": 300, "y": 0, "polygon": [{"x": 0, "y": 0}, {"x": 100, "y": 0}, {"x": 100, "y": 100}, {"x": 0, "y": 100}],
            "properties": [{"name": "solid_inside", "type": "bool", "value": true}]})"));
    Level level = new_level();
    ASSERT_TRUE(level_load(&level, dir.write("wound.level", level_file_write(data)).c_str()));
    ASSERT_EQ(level.n_colliders, 2u);
    // Indexed by wall in the order of the map. Multiplying by the sign lets one comparison serve
    // both walls.
    const float sides[] = {1.0f, -1.0f}; // outward, inward
    for (size_t w = 0; w < 2; ++w) {
        const Polygon& wall = level.colliders[w];
        // Half of the 100-pixel side is added to the corner of the bounding box, so this holds
        // only for squares of that size. The second wall starts at x 300 and has its middle at
        // (350, 50).
        const Vec2 middle = {wall.bbox.origin.x + 50.0f, wall.bbox.origin.y + 50.0f};
        for (size_t i = 0; i < wall.n_vertices; ++i) {
            const Vec2& a = wall.vertices[i];
            // The last vertex is joined to the first one, so there are as many edges as vertices,
            // and normal i belongs to the edge that starts at vertex i.
            const Vec2& b = wall.vertices[(i + 1) % wall.n_vertices];
            const Vec2 edge_middle = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
            // A dot product: positive when the normal points the same way as the line from the
            // wall's middle to the edge. For the first wall's top edge that line is (0, -50), and
            // an outward normal (0, -1) gives 50.
            const float away = (edge_middle.x - middle.x) * wall.normals[i].x +
                               (edge_middle.y - middle.y) * wall.normals[i].y;
            EXPECT_GT(away * sides[w], 0.0f)
                << "wall " << w << ", edge " << i << ": normal " << describe(wall.normals[i]);
        }
    }
    level_free(&level);
}

TEST(LevelToolRoundTrip, CompileDecompileCompileGivesTheSameBytes) {
    // One map made to hold the format's features and one shipped level; both go through the same
    // round trip.
    for (const std::string& path : {features_map, level1_map}) {
        const LevelFileData first = compile_ok(read_text(path));
        const std::vector<uint8_t> bytes = level_file_write(first);
        std::string map;
        std::string error;
        // The 0 is the number of bytes after the last collider. A level that was just compiled has
        // none, and any other number is refused, as FilesNoMapCanGiveBackAreRefused shows.
        ASSERT_TRUE(tiled_decompile(first, 0, &map, &error)) << path << ": " << error;
        const LevelFileData second = compile_ok(map);
        // Comparing the written bytes covers every field of the format at once. EXPECT_TRUE on the
        // comparison keeps two long lists of bytes out of a failure's message.
        EXPECT_TRUE(level_file_write(second) == bytes) << path << ": the bytes changed";
        // The decompiled map lints as clean as the original.
        EXPECT_EQ(lint(map), "") << path;
    }
}

TEST(LevelToolRoundTrip, DecompileKeepsWhatTheFileHolds) {
    // The goal runs from -16777216 to 5, a height of 16777221. That number is odd and above 2^24,
    // so a float cannot hold it; a map that kept the height as a float would bring back another
    // bottom edge.
    LevelBytes tricky = level_header({-3.5f, 1e-30f}, 16777216.0f, -16777216.0f, 5.0f);
    // The numbers follow the file's order after the header: the count of objectives, the
    // objectives, then the count of walls and max_vertices. Each wall is its ephemeral flag, its
    // count of points and the points.
    tricky.u32(1).point(0.1f, 0.2f);
    tricky.u32(2).u32(9); // max_vertices larger than any wall needs
    // A wall whose points do not survive being offset from the first point.
    tricky.u32(1).u32(3).point(16777216.0f, 0.0f).point(1e-30f, 0.0f).point(0.0f, 1.0f);
    // A counter-clockwise wall: solid inside, when read back.
    tricky.u32(0).u32(4).point(0, 0).point(0, 100).point(100, 100).point(100, 0);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"the 80-byte example", example_level_file()},
        {"extreme coordinates, a loose max_vertices, solid inside", tricky.bytes()},
    };
    // Every row goes from bytes to data, to a map and back to bytes. The start is a file and not a
    // map, so values that the compiler would not choose, such as a max_vertices of 9, have to
    // survive as well.
    for (const auto& c : cases) {
        LevelFileData data;
        size_t trailing = 0;
        std::string error;
        ASSERT_TRUE(level_file_read(c.bytes, &data, &trailing, &error)) << c.what << ": " << error;
        std::string map;
        ASSERT_TRUE(tiled_decompile(data, trailing, &map, &error)) << c.what << ": " << error;
        EXPECT_TRUE(level_file_write(compile_ok(map)) == c.bytes)
            << c.what << ": the bytes changed";
    }
}

TEST(LevelToolRoundTrip, FilesNoMapCanGiveBackAreRefused) {
    // Builds a file with one wall, so that a row can vary just the flag, the number of points or
    // the first x.
    const auto one_wall = [](uint32_t ephemeral, int n_points, float first_x) {
        LevelBytes b = level_header({0, 0}, 0, 0, 10);
        // No objectives, one wall, then n_points twice: first as max_vertices, then as the wall's
        // own count. The two agree, so the file itself is well formed and can be read.
        b.u32(0).u32(1).u32((uint32_t)n_points).u32(ephemeral).u32((uint32_t)n_points);
        for (int i = 0; i < n_points; ++i) {
            // The points are (first_x, 0), (10, 1), (20, 4) and so on along a curve. With first_x
            // at zero no three are on one line, and the flaw a row names is the only one.
            b.point(i == 0 ? first_x : (float)(i * 10), (float)(i * i));
        }
        return b.bytes();
    };
    std::vector<uint8_t> trailing = example_level_file();
    // One byte more than the format needs; its value plays no part, just its presence.
    trailing.push_back(0);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string expected;
    } cases[] = {
        {"trailing bytes", trailing,
         "1 bytes after the last collider: the game ignores them, a map cannot keep them"},
        {"ephemeral 2", one_wall(2, 3, 0.0f), "collider 0: ephemeral is 2, neither 0 nor 1"},
        {"two vertices", one_wall(0, 2, 0.0f),
         "collider 0 has 2 vertices; a Tiled polygon needs at least 3"},
        {"negative zero", one_wall(0, 3, -0.0f), "a coordinate is -0, which a map gives back as 0"},
        {"goal bottom above its top", level_header({0, 0}, 0, 10, 5).u32(0).u32(0).u32(0).bytes(),
         "the goal's bottom edge 5 cannot be a rectangle below its top edge 10"},
    };
    // The reader must accept all these files. They are valid level files; what refuses them is the
    // step to a map, which has no way to express what they hold.
    for (const auto& c : cases) {
        LevelFileData data;
        size_t n_trailing = 0;
        std::string error;
        ASSERT_TRUE(level_file_read(c.bytes, &data, &n_trailing, &error))
            << c.what << ": " << error;
        std::string map;
        EXPECT_FALSE(tiled_decompile(data, n_trailing, &map, &error)) << c.what;
        EXPECT_EQ(error, c.expected) << c.what;
    }
}

TEST(LevelToolFile, TheReaderRefusesWhatTheGameRefuses) {
    // The tool's reader and the game's loader agree on every strict prefix and on the full file.
    ScratchDir dir;
    const std::vector<uint8_t> bytes = level_file_write(compile_ok(read_text(features_map)));
    // n runs up to and including the full size, so the last round is the whole file, the one
    // length that has to load.
    for (size_t n = 0; n <= bytes.size(); ++n) {
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + (long)n);
        LevelFileData data;
        size_t trailing = 0;
        std::string error;
        const bool tool = level_file_read(prefix, &data, &trailing, &error);
        // A new Level for each prefix: a load that stops halfway may leave some of its fields
        // filled. It is freed whether the load succeeded or not.
        Level level = new_level();
        const bool game = level_load(&level, dir.write("prefix.level", prefix).c_str());
        level_free(&level);
        // The first check compares the two readers with each other, the second with the truth.
        // Without the second, two readers that both accepted a file cut short would pass.
        EXPECT_EQ(tool, game) << "the first " << n << " bytes: the tool says " << tool
                              << ", the game " << game;
        EXPECT_EQ(tool, n == bytes.size()) << n << " bytes: " << error;
    }
}

TEST(LevelToolFile, TheGameLoadsWhatTheCompilerWrites) {
    Pictures pictures;
    // The sizes matter more than the colours: the objective's height of 16 pixels enters the
    // positions checked below. The pictures are set before level_load is called.
    pictures.set(SPRITE_ID_OBJECTIVE_DEFAULT, 16, 16, {0, 200, 0, 255});
    pictures.set(SPRITE_ID_GOAL_INACTIVE, 32, 24, {0, 0, 200, 255});
    ScratchDir dir;
    const LevelFileData data = compile_ok(read_text(features_map));
    Level level = new_level();
    ASSERT_TRUE(level_load(&level, dir.write("features.level", level_file_write(data)).c_str()));
    EXPECT_EQ(level.spawn_position.x, 32.75f);
    EXPECT_EQ(level.spawn_position.y, 250.0f);
    EXPECT_EQ(level.goal.bbox.origin.x, 560.0f);
    EXPECT_EQ(level.goal.bbox.height, 100);
    ASSERT_EQ(level.n_objectives, 3u);
    EXPECT_EQ(level.objectives[2].position.x, 450.125f);
    // The file gives the bottom of the objective's picture, the game keeps its top: 150.3 less the
    // 16 pixels of height set above. The value is rounded to float first and subtracted
    // afterwards, which the expected value repeats to be equal bit for bit.
    EXPECT_EQ(level.objectives[2].position.y, (float)150.3 - 16.0f);
    // The counts are checked before the loops index both lists. The walls must also arrive in the
    // order of the file, as they are compared by index.
    ASSERT_EQ(level.n_colliders, data.walls.size());
    for (size_t w = 0; w < level.n_colliders; ++w) {
        ASSERT_EQ(level.colliders[w].n_vertices, data.walls[w].points.size()) << "wall " << w;
        EXPECT_EQ(level.colliders[w].ephemeral, data.walls[w].ephemeral) << "wall " << w;
        for (size_t i = 0; i < level.colliders[w].n_vertices; ++i) {
            EXPECT_EQ(level.colliders[w].vertices[i].x, data.walls[w].points[i].x);
            EXPECT_EQ(level.colliders[w].vertices[i].y, data.walls[w].points[i].y);
        }
    }
    EXPECT_EQ(level.colliders[2].ephemeral, 1) << "the pillar is ephemeral";
    level_free(&level);
}

TEST(LevelToolFile, EveryShippedMapIsBuiltIntoTheDiscAndLoads) {
    // The build compiles assets/levels/<Name>.tmj into the disc's levels/<Name>.level.
    Pictures pictures;
    // Counted so that the test cannot pass by finding no maps at all.
    size_t n_maps = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(ZELTO_SOURCE_DIR "/assets/levels")) {
        if (entry.path().extension() != ".tmj") {
            continue;
        }
        ++n_maps;
        const std::string name = entry.path().stem().string();
        const std::string built =
            std::string(ZELTO_BINARY_DIR) + "/disc/resources/levels/" + name + ".level";
        // A built file that is missing reads as no bytes and differs from the compiled map, so one
        // comparison covers both a missing level and one built from an earlier state of the map.
        EXPECT_TRUE(read_bytes(built) ==
                    level_file_write(compile_ok(read_text(entry.path().string()))))
            << built << " is missing or out of date";
        Level level = new_level();
        // EXPECT and not ASSERT: the loop still reaches level_free and goes on to the other maps.
        // The path is the game's own name for the disc file that was compared above.
        EXPECT_TRUE(level_load(&level, ("umd0:/resources/levels/" + name + ".level").c_str()))
            << name;
        level_free(&level);
    }
    EXPECT_GE(n_maps, 1u);
}

TEST(LevelToolLint, FindsBrokenWallsAndThingsInsideWalls) {
    const std::string solid_inside =
        R"("properties": [{"name": "solid_inside", "type": "bool", "value": true}])";
    // Adds the floor below the spawn. Without it, maps that have no room would also report that
    // nothing is under the body, and each of the expected texts would need that line too.
    const auto on_floor = [](const std::string& objects) {
        return with_spawn_and_goal(floor_under_spawn + ", " + objects);
    };
    // A solid_inside wall of 400 x 300 pixels round the whole level. The player is kept inside it,
    // so here being outside the polygon is the mistake, and its floor is what the body stands on.
    const std::string room = polygon(
        30, R"({"x": 0, "y": 0}, {"x": 400, "y": 0}, {"x": 400, "y": 300}, {"x": 0, "y": 300})",
        solid_inside);
    // The rows separate touching from overlapping. The clean room has an objective exactly on its
    // floor at y 300, and a goal with its bottom at 160 stands on a block whose top is 160:
    // neither is a finding. A goal from x 380 to 412 in the 400-wide room is one. In the bow tie,
    // edge 0 from (300, 0) to (340, 40) and edge 2 from (340, 0) to (300, 40) meet at (320, 20).
    const struct {
        const char* what;
        std::string map;
        std::string expected;
    } cases[] = {
        {"a clean room",
         map_of(room + ", " + spawn + ", " + goal +
                R"(, {"id": 3, "type": "objective", "point": true, "x": 100, "y": 300})"),
         ""},
        {"a bow tie",
         on_floor(polygon(
             3,
             R"({"x": 300, "y": 0}, {"x": 340, "y": 40}, {"x": 340, "y": 0}, {"x": 300, "y": 40})")),
         "lint.tmj: object 3: self-intersecting polygon: edges 0 and 2 cross\n"},
        {"a spike folding back",
         on_floor(polygon(
             3,
             R"({"x": 300, "y": 0}, {"x": 340, "y": 0}, {"x": 320, "y": 0}, {"x": 320, "y": 20})")),
         "lint.tmj: object 3: self-intersecting polygon: it folds back at point 1\n"},
        {"a repeated point",
         on_floor(polygon(
             3,
             R"({"x": 300, "y": 0}, {"x": 340, "y": 0}, {"x": 340, "y": 0}, {"x": 340, "y": 20})")),
         "lint.tmj: object 3: degenerate polygon: points 1 and 2 are the same\n"},
        {"all on one line",
         on_floor(polygon(3, R"({"x": 300, "y": 0}, {"x": 310, "y": 10}, {"x": 330, "y": 30})")),
         "lint.tmj: object 3: degenerate polygon: all its points lie on one line\n"},
        {"the spawn inside a wall",
         on_floor(polygon(
             3,
             R"({"x": 30, "y": 30}, {"x": 60, "y": 30}, {"x": 60, "y": 60}, {"x": 30, "y": 60})")),
         "lint.tmj: object 1: the spawn is inside object 3\n"},
        {"an objective inside a wall",
         on_floor(
             polygon(
                 3,
                 R"({"x": 300, "y": 0}, {"x": 340, "y": 0}, {"x": 340, "y": 40}, {"x": 300, "y": 40})") +
             R"(, {"id": 4, "type": "objective", "point": true, "x": 320, "y": 20})"),
         "lint.tmj: object 4: an objective is inside object 3\n"},
        {"outside the room",
         map_of(room + ", " + goal +
                R"(, {"id": 1, "type": "spawn", "point": true, "x": 500, "y": 40})"),
         "lint.tmj: object 1: the spawn is outside object 30, which holds the player in\n"},
        {"the goal across a wall",
         on_floor(polygon(
             3,
             R"({"x": 190, "y": 120}, {"x": 250, "y": 120}, {"x": 250, "y": 130}, {"x": 190, "y": 130})")),
         "lint.tmj: object 2: the goal overlaps object 3\n"},
        {"the goal inside a wall",
         on_floor(polygon(
             3,
             R"({"x": 100, "y": 50}, {"x": 300, "y": 50}, {"x": 300, "y": 250}, {"x": 100, "y": 250})")),
         "lint.tmj: object 2: the goal overlaps object 3\n"},
        {"the goal standing on a floor",
         on_floor(polygon(
             3,
             R"({"x": 150, "y": 160}, {"x": 300, "y": 160}, {"x": 300, "y": 200}, {"x": 150, "y": 200})")),
         ""},
        {"the goal poking out of the room",
         map_of(room + ", " + spawn +
                R"(, {"id": 2, "type": "goal", "x": 380, "y": 100, "width": 32, "height": 60})"),
         "lint.tmj: object 2: the goal overlaps object 30\n"},
        {"no spawn, no goal", map_of(room),
         "lint.tmj: no spawn: add a point object of type 'spawn'\nlint.tmj: no goal: add a "
         "rectangle object of type 'goal'\n"},
        {"a map error", on_floor(R"({"id": 5, "ellipse": true, "x": 0, "y": 0})"),
         "lint.tmj: object 5: is an ellipse; ellipses are not supported (draw walls as "
         "polygons)\n"},
        // Point 3 lies exactly on edge 0, which runs from near 0 to millions; in plain double
        // arithmetic the test of its side rounds to "not on the line".
        {"a corner exactly on a long edge",
         on_floor(polygon(3, R"({"x": 1.5570549294352531e-09, "y": 2.024171408265829e-08},
             {"x": 560118, "y": 7281534}, {"x": 0, "y": 7281534}, {"x": 442762, "y": 5755906}, {"x": 0, "y": 5755906})")),
         "lint.tmj: object 3: self-intersecting polygon: edges 0 and 2 cross\n"},
        // Point 3 lies a hair to the left of edge 0; plain double arithmetic rounds it onto it.
        {"a corner a hair beside a long edge",
         on_floor(polygon(3, R"({"x": 8.731149137020111e-11, "y": -1.4551915228366852e-10},
             {"x": 4586804, "y": 12069241}, {"x": 0, "y": 12069241}, {"x": 2293402, "y": 6034620.5}, {"x": 0, "y": 6034620.5})")),
         ""},
    };
    for (const auto& c : cases) {
        // The complete text is compared, so each row also states that its map has no other
        // finding.
        EXPECT_EQ(lint(c.map), c.expected) << c.what;
    }
}

// The body is 16 x 24 px and the spawn its top-left corner: the point alone clear of the walls
// is not enough.
TEST(LevelToolLint, TheBodyAtTheSpawnMustBeClearOfTheWallsWithSomethingUnderIt) {
    const std::string solid_inside =
        R"("properties": [{"name": "solid_inside", "type": "bool", "value": true}])";
    const std::string room = polygon(
        30, R"({"x": 0, "y": 0}, {"x": 400, "y": 0}, {"x": 400, "y": 300}, {"x": 0, "y": 300})",
        solid_inside);
    // Takes the coordinates as text and puts them into the JSON unchanged, so they must be valid
    // JSON numbers.
    const auto spawn_at = [](const std::string& x, const std::string& y) {
        return R"({"id": 1, "type": "spawn", "point": true, "x": )" + x + ", \"y\": " + y + "}";
    };
    // In the room, the spawn at (x, y), and whatever else is given.
    const auto in_room = [&](const std::string& x, const std::string& y,
                             const std::string& more = "") {
        // A default argument keeps the rows without extra walls short; the comma depends on it, as
        // JSON allows none before the closing bracket.
        return map_of(room + ", " + goal + ", " + spawn_at(x, y) + (more.empty() ? "" : ", ") +
                      more);
    };
    // A block from (50, 50) to (100, 100).
    const std::string block = polygon(
        3, R"({"x": 50, "y": 50}, {"x": 100, "y": 50}, {"x": 100, "y": 100}, {"x": 50, "y": 100})");
    // The start shared by the "overlaps" and "crosses" findings. It names the object of the spawn,
    // not the wall, since the spawn is what a level's maker would move.
    const std::string body = "lint.tmj: object 1: the body at the spawn (16 x 24 px, the spawn its "
                             "top-left corner) ";
    const std::string falls = "lint.tmj: object 1: the spawn is outside every wall: nothing is "
                              "under the body, which falls out of the level\n";
    // Each limit is tried from both sides. The body is 24 high: at y 276 it ends at 300, on the
    // room's floor, at 280 it ends at 304, through it. It is 16 wide: at x 34 it ends at 50 and
    // touches the block, at 35 it ends at 51 and overlaps. The thin block from x 105 to 110 lies
    // between the body's sides at 100 and 116, so looking at the body's corners alone would miss
    // it.
    const struct {
        const char* what;
        std::string map;
        std::string expected;
    } cases[] = {
        {"the body over a block's corner", in_room("40", "40", block),
         body + "overlaps object 3\n"},
        {"the body's right edge in a block", in_room("35", "60", block),
         body + "overlaps object 3\n"},
        {"a block thinner than the body, through its middle",
         in_room(
             "100", "100",
             polygon(
                 3,
                 R"({"x": 105, "y": 90}, {"x": 110, "y": 90}, {"x": 110, "y": 130}, {"x": 105, "y": 130})")),
         body + "overlaps object 3\n"},
        {"the body standing on a block", in_room("60", "26", block), ""},
        {"the body beside a block, touching it", in_room("34", "60", block), ""},
        {"the body under a block, touching it", in_room("60", "100", block), ""},
        {"the body standing on the room's floor", in_room("40", "276"), ""},
        {"the body through the room's floor", in_room("40", "280"),
         body + "crosses object 30, which holds the player in\n"},
        {"the body through the room's right wall", in_room("390", "40"),
         body + "crosses object 30, which holds the player in\n"},
        {"the body in the room's top-right corner, touching both walls", in_room("384", "0"), ""},
        {"the point itself outside the room: said once", in_room("410", "40"),
         "lint.tmj: object 1: the spawn is outside object 30, which holds the player in\n"},
        {"no room, a block under the body",
         map_of(goal + ", " + spawn_at("60", "0") + ", " + block), ""},
        {"no room, the body beside the block",
         map_of(goal + ", " + spawn_at("20", "0") + ", " + block), falls},
        {"no room, nothing under the body: above the level",
         map_of(goal + ", " + spawn_at("60", "200") + ", " + block), falls},
        {"no walls at all", map_of(goal + ", " + spawn_at("60", "0")), falls},
    };
    for (const auto& c : cases) {
        // A spawn point outside the room gives one line, not a second one about the body, and the
        // comparison of the whole text enforces that.
        EXPECT_EQ(lint(c.map), c.expected) << c.what;
    }
}

// The body the lint checks is the character's: the jump picture on the disc.
TEST(LevelToolLint, TheBodyIsTheSizeOfTheCharactersPicture) {
    const char* path = nullptr;
    for (const SpriteLoadData& row : sprite_load_data) {
        // Keeps the path when the row is another sprite's, so path stays null when the table has
        // no row for the jump picture; the ASSERT after the loop catches that before sprite_load
        // is called.
        path = row.sprite_id == SPRITE_ID_PLAYER_JUMP ? row.path : path;
    }
    ASSERT_NE(path, nullptr);
    // The bitmap starts as null and is filled by the load; this test then owns it and releases it
    // with free at the end.
    Sprite jump = {{0, 0}, nullptr};
    ASSERT_TRUE(sprite_load(&jump, path)) << path;
    // The lint holds the body's size as constants of its own. When the character's picture changes
    // size, this fails until the constants follow, and the distances in the rows above have to be
    // worked out again.
    EXPECT_EQ((double)jump.meta.width, lint_body_width);
    EXPECT_EQ((double)jump.meta.height, lint_body_height);
    free(jump.bitmap);
}

TEST(LevelToolLint, AFileThatIsNoMapHasOnlyItsError) {
    // The second row starts with the first bytes of a PNG file, as when a picture is given in
    // place of its map. The escape \x89 ends before the P, which is no hexadecimal digit.
    const struct {
        const char* what;
        std::string text;
        std::string expected;
    } cases[] = {
        {"a JSON syntax error", "{\n \"type\": \"map\",\n \"layers\": [,]\n}\n",
         "lint.tmj:3: not a Tiled JSON map: parse error"},
        {"not JSON at all", "\x89PNG\r\n", "lint.tmj:1: not a Tiled JSON map: parse error"},
        {"a tileset", R"({"type": "tileset", "name": "walls"})",
         "lint.tmj: not a Tiled map (type \"tileset\")"},
        {"nested too deep", R"({"type":)" + repeat("[", 70000) + repeat("]", 70000) + "}",
         "lint.tmj:1" + too_deep},
    };
    for (const auto& c : cases) {
        const std::string findings = lint(c.text);
        EXPECT_EQ(findings.rfind(c.expected, 0), 0u) << c.what << ": " << findings;
        // Exactly one line break means exactly one finding: a file that is no map must not also be
        // told that it lacks a spawn and a goal.
        EXPECT_EQ(std::count(findings.begin(), findings.end(), '\n'), 1)
            << c.what << ": " << findings;
    }
}

// ------------------------------------------------------------------ where a wall meets itself

std::string describe(const std::vector<LevelFilePoint>& points) {
    std::ostringstream text;
    // Nine significant digits are enough to tell any two floats apart, so an outline printed by a
    // failure can be typed into a test and gives the same points.
    text.precision(9);
    text << points.size() << " points:";
    // At most 40 points are printed. The large stars have 3,000 corners, and a failure would bury
    // its own message under them.
    for (size_t i = 0; i < points.size() && i < 40; ++i) {
        text << " (" << points[i].x << ", " << points[i].y << ")";
    }
    return text.str() + (points.size() > 40 ? " ..." : "");
}

std::string describe(const std::optional<LintCrossing>& crossing) {
    // Turning the result into text gives both sides of a comparison a readable form, and "none"
    // makes finding no crossing comparable with finding one.
    return crossing ? "edges " + std::to_string(crossing->first) + " and " +
                          std::to_string(crossing->second)
                    : std::string("none");
}

// Corners at random angles around a middle, in angle order: an outline that seldom meets
// itself, unless snapping to the grid puts corners on one line or on each other.
std::vector<LevelFilePoint> star_outline(std::mt19937& rng, size_t n, float radius, float grid) {
    std::uniform_real_distribution<double> angle(0.0, 2.0 * M_PI);
    // The reach starts at 0.05 and not at 0, which keeps corners off the middle itself, where all
    // directions meet.
    std::uniform_real_distribution<double> reach(0.05, 1.0);
    std::vector<double> angles(n);
    for (double& a : angles) {
        a = angle(rng);
    }
    // Going through the corners in the order of their angles is what makes the outline run round
    // the middle once. In the order drawn, the edges would cross nearly every time.
    std::sort(angles.begin(), angles.end());
    std::vector<LevelFilePoint> points;
    for (double a : angles) {
        const double r = (double)radius * reach(rng);
        // Snaps to the nearest multiple of grid: with a grid of 2, 13.4 becomes 2 x round(6.7) =
        // 14. Near the middle several corners can land on the same point.
        points.push_back(LevelFilePoint{grid * roundf((float)(r * cos(a)) / grid),
                                        grid * roundf((float)(r * sin(a)) / grid)});
    }
    return points;
}

std::vector<LevelFilePoint> on_grid(std::mt19937& rng, size_t n, int width, int height,
                                    float step) {
    // Both ends of the range are included, so a width of 4 gives the five columns 0 to 4.
    std::uniform_int_distribution<int> x(0, width);
    std::uniform_int_distribution<int> y(0, height);
    std::vector<LevelFilePoint> points;
    for (size_t i = 0; i < n; ++i) {
        // Inside braces x is drawn before y by the language's rules. In a function's arguments
        // that order would be open, and the same seed could give other outlines.
        points.push_back(LevelFilePoint{step * (float)x(rng), step * (float)y(rng)});
    }
    return points;
}

// A star on even coordinates with one corner moved onto another corner, onto the middle of an
// edge, or one step past it along its line: outlines that touch or run along themselves.
std::vector<LevelFilePoint> touching_star(std::mt19937& rng, size_t n) {
    // The even coordinates matter: the middle of two even numbers is a whole number, so the corner
    // moved in case 1 lies exactly on the edge and not beside it by rounding.
    std::vector<LevelFilePoint> points = star_outline(rng, n, 40.0f, 2.0f);
    std::uniform_int_distribution<size_t> pick(0, n - 1);
    // k and e may come out equal. Moving a corner onto itself or swapping it with itself then
    // leaves the star as it was, which is still a valid outline to compare.
    const size_t k = pick(rng);
    const size_t e = pick(rng);
    // Copies, not references: points[k] may be one of these two corners and is about to be
    // overwritten.
    const LevelFilePoint a = points[e];
    const LevelFilePoint b = points[(e + 1) % n];
    // Case 0 puts two corners on one point and case 1 puts a corner in the middle of an edge. Case
    // 2 goes on from b by the length of the edge, so (0, 0) and (4, 2) give (8, 4). The last case
    // swaps two corners, which usually makes edges cross.
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
    case 0:
        points[k] = a;
        break;
    case 1:
        points[k] = LevelFilePoint{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
        break;
    case 2:
        points[k] = LevelFilePoint{b.x + (b.x - a.x), b.y + (b.y - a.y)};
        break;
    default:
        std::swap(points[k], points[e]);
        break;
    }
    return points;
}

// Corners drawn from values that mix scales (2^-30 next to 2^24): lines that pass a hair
// beside corners, where only exact arithmetic tells the side.
std::vector<LevelFilePoint> mixed_scales(std::mt19937& rng, size_t n) {
    // The spread is the point: 2^24 + 2^-30 needs 55 binary digits, and a double holds 53. Sums
    // and products of these values therefore lose their small parts unless they are worked out
    // exactly.
    static const float values[] = {0.0f,        9.3132257e-10f, 1.0f,       3.0f,
                                   0.1f,        2.5f,           4194304.0f, 8388608.0f,
                                   16777216.0f, 12582913.0f,    -1.0f,      -8388608.0f};
    // The range of the distribution includes its upper end, so it stops at the number of values
    // less one.
    std::uniform_int_distribution<size_t> pick(0, sizeof values / sizeof values[0] - 1);
    std::vector<LevelFilePoint> points;
    for (size_t i = 0; i < n; ++i) {
        points.push_back(LevelFilePoint{values[pick(rng)], values[pick(rng)]});
    }
    return points;
}

TEST(LevelToolLint, TheFirstCrossingIsThePairThatTestingEveryPairFinds) {
    // A fixed seed gives the same outlines on every run with the same standard library, so a
    // failure comes back when the test is run again.
    std::mt19937 rng(2024);
    // Draws from the same generator as the outlines. The cases therefore depend on their order: a
    // new row in front of others changes the outlines that those get.
    auto n_of = [&](size_t low, size_t high) {
        return std::uniform_int_distribution<size_t>(low, high)(rng);
    };
    // The outlines are made one at a time by calling the row's function, which uses rng by
    // reference. The counts differ because of the slow reference: 3,000 edges make about 4.5
    // million pairs, so the large stars are tried just 2 and 4 times.
    const struct {
        const char* what;
        std::function<std::vector<LevelFilePoint>()> outline;
        int count;
    } cases[] = {
        {"corners on a 4 x 4 grid", [&] { return on_grid(rng, n_of(3, 9), 4, 4, 1.0f); }, 6000},
        {"corners on a 10 x 6 grid in half steps",
         [&] { return on_grid(rng, n_of(4, 16), 10, 6, 0.5f); }, 6000},
        {"stars on a coarse grid", [&] { return star_outline(rng, n_of(4, 40), 20.0f, 1.0f); },
         4000},
        {"stars with a touching corner", [&] { return touching_star(rng, n_of(4, 30)); }, 6000},
        {"corners of mixed scales", [&] { return mixed_scales(rng, n_of(4, 10)); }, 6000},
        {"large stars", [&] { return star_outline(rng, 3000, 1e5f, 1.0f); }, 2},
        {"large stars with a touching corner", [&] { return touching_star(rng, 3000); }, 4},
    };
    for (const auto& c : cases) {
        int n_crossed = 0;
        for (int i = 0; i < c.count; ++i) {
            const std::vector<LevelFilePoint> points = c.outline();
            // The simple way, testing every pair, serves as the measure for lint_first_crossing.
            // Not only whether there is a crossing has to agree, but also which pair of edges is
            // named.
            const std::optional<LintCrossing> expected = lint_first_crossing_by_pairs(points);
            const std::optional<LintCrossing> got = lint_first_crossing(points);
            n_crossed += expected ? 1 : 0;
            // ASSERT ends the test at the first outline that differs and prints it; thousands of
            // further rounds would add nothing but noise.
            ASSERT_EQ(describe(got), describe(expected)) << c.what << ": " << describe(points);
        }
        // Both answers must be exercised, except where a case is built to cross.
        EXPECT_GT(n_crossed, 0) << c.what;
        // A case in which all outlines cross would never try the answer "none". The two cases of
        // large stars, with counts below 10, are let off: so few outlines of so many corners may
        // well all cross.
        EXPECT_TRUE(n_crossed < c.count || c.count < 10) << c.what << ": every outline crossed";
    }
}

TEST(LevelToolLint, TheShippedWallsGiveTheSameFirstCrossing) {
    std::vector<std::string> maps = {features_map};
    for (const auto& entry :
         std::filesystem::directory_iterator(ZELTO_SOURCE_DIR "/assets/levels")) {
        if (entry.path().extension() == ".tmj") {
            maps.push_back(entry.path().string());
        }
    }
    size_t n_walls = 0;
    for (const std::string& path : maps) {
        TiledLevel level;
        std::vector<std::string> errors;
        tiled_read_map(read_text(path), path, &level, &errors);
        // A map that cannot be read would give no walls to compare, so the test stops there and
        // shows the reader's errors.
        ASSERT_EQ(join(errors), "") << path;
        for (const TiledWall& wall : level.walls) {
            EXPECT_EQ(describe(lint_first_crossing(wall.points)),
                      describe(lint_first_crossing_by_pairs(wall.points)))
                << path << ": " << wall.name;
            ++n_walls;
        }
    }
    // Guards the comparison itself: with few walls or none, the loop would pass without having
    // shown much.
    EXPECT_GT(n_walls, 100u);
}

// ------------------------------------------------------------------ the program itself

struct ToolRun {
    // -1 stands for a run that did not end by exiting; the program's own codes checked below are
    // 0, 1 and 2.
    int status = -1;
    std::string err;
};

ToolRun run_tool(const ScratchDir& dir, const std::string& args) {
    // Every run writes to the same file in the scratch folder, replacing what the run before it
    // left. The tests that count files have to include it.
    const std::string err_path = dir.file("stderr.txt");
    // The command goes through the shell, so the paths are put in single quotes and must hold none
    // themselves. Only the error output is caught; args is passed on as it is, already quoted by
    // the caller.
    const std::string command =
        std::string("'") + ZELTO_LEVEL_TOOL + "' " + args + " 2> '" + err_path + "'";
    const int raw = std::system(command.c_str());
    ToolRun run;
    // std::system returns a wait status, not the exit code: on Linux an exit code of 1 arrives as
    // 256. WEXITSTATUS has meaning only after WIFEXITED has said yes.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = read_text(err_path);
    return run;
}

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// Counts whatever lies in the folder, hidden files and stderr.txt included, apart from the one
// name given. An empty name leaves nothing out.
size_t files_in(const ScratchDir& dir, const std::string& except) {
    size_t n = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(dir.file(".")))) {
        n += entry.path().filename() == except ? 0 : 1;
    }
    return n;
}

TEST(LevelToolProgram, CompileAndDecompileGiveTheSameBytes) {
    ScratchDir dir;
    const std::string first = dir.file("first.level");
    const std::string map = dir.file("back.tmj");
    const std::string second = dir.file("second.level");
    // Each step feeds on the file that the one before wrote, so a step that fails ends the test at
    // once and shows the program's message.
    ToolRun run = run_tool(dir, "compile " + quoted(features_map) + " " + quoted(first));
    ASSERT_EQ(run.status, 0) << run.err;
    run = run_tool(dir, "decompile " + quoted(first) + " " + quoted(map));
    ASSERT_EQ(run.status, 0) << run.err;
    run = run_tool(dir, "compile " + quoted(map) + " " + quoted(second));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(read_bytes(first) == read_bytes(second));
    // The two levels could agree and both be wrong. This line ties the program's output to what
    // the compile functions give in this process.
    EXPECT_TRUE(read_bytes(first) == level_file_write(compile_ok(read_text(features_map))));
    EXPECT_EQ(run_tool(dir, "lint " + quoted(map)).status, 0);
}

// A map with the given map properties (JSON list items) besides a spawn and a goal.
std::string with_map_properties(const std::string& properties) {
    // Drops the map's opening brace and puts a new one with the properties in front, so {"type":
    // ...} becomes {"properties": [...], "type": ...}. It works only while map_of starts its text
    // with the brace.
    std::string map = with_spawn_and_goal("");
    return "{\"properties\": [" + properties + "], " + map.substr(1);
}

TEST(LevelToolMeta, TheNameHintAndParOfAMapAreReadAndChecked) {
    TiledLevel level;
    std::vector<std::string> errors;
    tiled_read_map(with_map_properties(
                       R"({"name": "name", "type": "string", "value": "Glide"},
                          {"name": "hint", "type": "string", "value": "Hold Z to glide"},
                          {"name": "par", "type": "float", "value": 7.1001091})"),
                   "m.tmj", &level, &errors);
    EXPECT_EQ(join(errors), "");
    // The text has one line per property in a fixed order, name, hint, par, after a first line
    // that names the format. The par must come out with the digits the map gave, 7.1001091, and
    // not rounded to milliseconds.
    EXPECT_EQ(level_meta_text(level),
              "zelto-level-meta 1\nname Glide\nhint Hold Z to glide\npar 7.1001091\n");
    TiledLevel bare;
    tiled_read_map(with_spawn_and_goal(""), "m.tmj", &bare, &errors);
    // Properties that are absent get no line at all, rather than an empty one.
    EXPECT_EQ(level_meta_text(bare), "zelto-level-meta 1\n") << "a map without them";

    struct Case {
        const char* what;
        std::string property;
        std::string error;
    };
    // The rows that break the rules for the text expect this ending; a name that is no string at
    // all gets the shorter "of text" instead.
    const std::string shown = "of 1 to 24 characters of printable ASCII (what the game's font "
                              "draws), no space at either end";
    const Case cases[] = {
        {"a name not text", R"({"name": "name", "type": "int", "value": 3})",
         "bad.tmj: the map: property 'name' must be a string of text\n"},
        {"an empty name", R"({"name": "name", "type": "string", "value": ""})",
         "bad.tmj: the map: property 'name' must be a string " + shown + "\n"},
        {"a name too long",
         R"({"name": "name", "type": "string", "value": "Twenty-five characters..."})",
         "bad.tmj: the map: property 'name' must be a string " + shown + "\n"},
        {"a name with a space at its end",
         R"({"name": "name", "type": "string", "value": "Glide "})",
         "bad.tmj: the map: property 'name' must be a string " + shown + "\n"},
        {"a name the font cannot draw",
         R"({"name": "name", "type": "string", "value": "Gl\u00e4de"})",
         "bad.tmj: the map: property 'name' must be a string " + shown + "\n"},
        {"a hint on two lines", R"({"name": "hint", "type": "string", "value": "one\ntwo"})",
         "bad.tmj: the map: property 'hint' must be a string of 1 to 72 characters of printable "
         "ASCII (what the game's font draws), no space at either end\n"},
        {"a par of zero", R"({"name": "par", "type": "float", "value": 0})",
         "bad.tmj: the map: property 'par' must be a float of seconds above 0, at most 599.999\n"},
        {"a par as text", R"({"name": "par", "type": "string", "value": "7.1"})",
         "bad.tmj: the map: property 'par' must be a float of seconds above 0, at most 599.999\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compile_errors(with_map_properties(c.property)), c.error) << c.what;
    }
}

TEST(LevelToolProgram, CompileWritesTheMetadataBesideTheLevel) {
    ScratchDir dir;
    const std::string text = with_map_properties(
        R"({"name": "name", "type": "string", "value": "Glide"}, {"name": "par", "type": "float", "value": 2.5})");
    // The text is kept in a variable because begin and end have to point into the same string; two
    // calls that each build the map would give ends of two different ones.
    const std::string map = dir.write("Level2.tmj", std::vector<uint8_t>(text.begin(), text.end()));
    const std::string out = dir.file("Level2.level");
    const ToolRun run = run_tool(dir, "compile " + quoted(map) + " " + quoted(out));
    ASSERT_EQ(run.status, 0) << run.err;
    // The metadata goes to a file named after the output, with .meta in place of .level. The map
    // has no hint, so there is no line for one.
    EXPECT_EQ(read_text(dir.file("Level2.meta")), "zelto-level-meta 1\nname Glide\npar 2.5\n");
    EXPECT_TRUE(read_bytes(out) == level_file_write(compile_ok(text)))
        << "the level file holds none of it";
}

TEST(LevelToolProgram, AnErrorLeavesTheOutputAsItWas) {
    ScratchDir dir;
    // The function is called on the spot so that the map's text lives just long enough for its
    // bytes to be copied.
    const std::string bad = dir.write("Level3.tmj", [] {
        const std::string text = with_spawn_and_goal(
            R"({"id": 12, "x": 0, "y": 0, "polygon": [{"x": 0, "y": 0}, {"x": 9, "y": 0}]})");
        return std::vector<uint8_t>(text.begin(), text.end());
    }());
    // The output exists beforehand with known content, so a compile that emptied or replaced it
    // before it found the error would show.
    const std::string out = dir.write("out.level", {'o', 'l', 'd'});
    const ToolRun run = run_tool(dir, "compile " + quoted(bad) + " " + quoted(out));
    EXPECT_EQ(run.status, 1);
    // The message starts with the path as it was given on the command line, where the tables above
    // had "bad.tmj".
    EXPECT_EQ(run.err, bad + ": object 12: polygon has 2 points, needs at least 3\n");
    EXPECT_EQ(read_text(out), "old") << "a failed compile touched its output";

    // Three bytes are fewer than the four of the file's first number, the spawn's x, so reading
    // ends at byte 0.
    const std::string broken = dir.write("broken.level", {1, 2, 3});
    const std::string map = dir.file("never.tmj");
    const ToolRun refused = run_tool(dir, "decompile " + quoted(broken) + " " + quoted(map));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, broken + ": at byte 0: the file ends inside spawn x\n");
    EXPECT_FALSE(std::filesystem::exists(map)) << "a failed decompile wrote its output";
    // Nothing half-written lies about: Level3.tmj, out.level, broken.level and stderr.txt.
    EXPECT_EQ(files_in(dir, ""), 4u);
}

TEST(LevelToolProgram, MapsNestedTooDeepGiveAnErrorAndNoOutput) {
    ScratchDir dir;
    const std::string out = dir.file("out.level");
    for (const HostileMap& c : hostile_maps()) {
        // The deepest map allowed compiles, so it has no place among the refusals.
        if (c.expected.empty()) {
            continue;
        }
        const std::string map =
            dir.write("hostile.tmj", std::vector<uint8_t>(c.map.begin(), c.map.end()));
        // Both commands read the same file, but only compile is given an output. Running them as a
        // separate process means that a crash by running out of stack shows as a status other than
        // 1 and leaves this test running.
        for (const std::string& command :
             {"compile " + quoted(map) + " " + quoted(out), "lint " + quoted(map)}) {
            const ToolRun run = run_tool(dir, command);
            EXPECT_EQ(run.status, 1) << c.what << ": " << command;
            // The first line must be the error about the nesting; find cuts the text at its line
            // break.
            EXPECT_EQ(run.err.substr(0, run.err.find('\n')), map + c.expected)
                << c.what << ": " << command;
        }
        EXPECT_FALSE(std::filesystem::exists(out))
            << c.what << ": a refused compile wrote its output";
        // The two files are the map hostile.tmj, written anew for each row, and stderr.txt. A
        // third one would be left over from the refused compile.
        EXPECT_EQ(files_in(dir, ""), 2u) << c.what << ": something half-written was left";
    }
}

// What is at OUT, made afresh for each command: the output the command is given.
enum class OutKind {
    nothing,
    file,
    input,
    hard_link,
    link_to_input,
    link_to_other,
    fifo,
    device,
    folder
};

// A row ties a kind of output to the answer expected. All three commands that write go through the
// same rows, so their rules cannot drift apart unnoticed.
struct OutCase {
    const char* what;
    OutKind kind;
    std::string error; // what the one line says after OUT's name; empty: written
};

// The table is built on the first call and kept, so the reference stays valid. IN in a message is
// a placeholder that the test replaces by the path of the command's input.
const std::vector<OutCase>& out_cases() {
    static const std::vector<OutCase> cases = {
        {"nothing", OutKind::nothing, ""},
        {"a file, replaced", OutKind::file, ""},
        {"a symbolic link to another file, replaced by the output", OutKind::link_to_other, ""},
        {"the input itself", OutKind::input, ": is the input itself; nothing was written"},
        {"a hard link to the input", OutKind::hard_link,
         ": is the same file as the input IN; nothing was written"},
        {"a symbolic link to the input", OutKind::link_to_input,
         ": is the same file as the input IN; nothing was written"},
        {"a FIFO", OutKind::fifo, ": is a pipe (FIFO); nothing was written"},
        {"a device node", OutKind::device, ": is a device; nothing was written"},
        {"a folder", OutKind::folder, ": is a folder; nothing was written"},
    };
    return cases;
}

// Puts the kind of thing at out (of the input in, beside a file other); false when it cannot be
// made here (a device node needs root).
bool make_out(OutKind kind, const std::string& out, const std::string& in,
              const std::string& other) {
    namespace fs = std::filesystem;
    // The overload with an error code does not throw; that there was nothing to remove is the
    // usual case and of no interest here.
    std::error_code ignored;
    // For this kind out is the input's own path, and removing it would take away the file the
    // command is to read.
    if (kind != OutKind::input) {
        fs::remove_all(out, ignored);
    }
    switch (kind) {
    case OutKind::nothing:
    case OutKind::input:
        return true;
    case OutKind::file:
        // The unnamed stream is closed at the end of the statement, so the text is in the file
        // before the tool runs.
        std::ofstream(out) << "old";
        return true;
    case OutKind::hard_link:
        // A second name for the same file: the paths differ, so a tool that compared only names
        // would overwrite its own input. The symbolic link in the next case reaches the same file
        // in another way.
        return link(in.c_str(), out.c_str()) == 0;
    case OutKind::link_to_input:
        return symlink(in.c_str(), out.c_str()) == 0;
    case OutKind::link_to_other:
        return symlink(other.c_str(), out.c_str()) == 0;
    case OutKind::fifo:
        return mkfifo(out.c_str(), 0666) == 0;
    case OutKind::device:
        return mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; // as /dev/null
    case OutKind::folder:
        return mkdir(out.c_str(), 0777) == 0;
    }
    // Every kind returns inside the switch; this line gives the function a value for the paths
    // that the language still allows.
    return false;
}

// What is at path: "file", "link", "fifo", "device", "folder" or "nothing".
std::string kind_at(const std::string& path) {
    struct stat info = {};
    // lstat looks at the link itself, where stat would follow it and call a link to a file a
    // "file". The test needs the difference to see that a link was replaced and not written
    // through.
    if (lstat(path.c_str(), &info) != 0) {
        return "nothing";
    }
    return S_ISREG(info.st_mode)    ? "file"
           : S_ISLNK(info.st_mode)  ? "link"
           : S_ISFIFO(info.st_mode) ? "fifo"
           : S_ISCHR(info.st_mode)  ? "device"
           : S_ISDIR(info.st_mode)  ? "folder"
                                    : "other";
}

// Every command that writes, at every kind of output: written, or refused in one line before
// anything is written; the input is never changed, and nothing is left beside the output.
TEST(LevelToolProgram, AnOutputIsWrittenOnlyInPlaceOfNothingAFileOrALink) {
    ScratchDir dir;
    const std::string map = dir.write("Map.tmj", read_bytes(features_map));
    const std::string level = dir.file("Map.level");
    ASSERT_EQ(run_tool(dir, "compile " + quoted(map) + " " + quoted(level)).status, 0);
    const std::string other = dir.write("other.txt", {'k', 'e', 'e', 'p'});
    const struct {
        const char* name;
        std::string in;
        std::string command; // IN and OUT stand for the paths
        std::string out;     // in dir
    } commands[] = {
        {"compile", map, "compile IN OUT", "out.level"},
        {"decompile", level, "decompile IN OUT", "out.tmj"},
        {"preview", map, "preview IN OUT --scale 1/4", "out.png"},
    };
    size_t n_devices = 0;
    for (const auto& command : commands) {
        const std::vector<uint8_t> input = read_bytes(command.in);
        for (const OutCase& c : out_cases()) {
            // For the kind "input" the output is the input's path itself; for all others it is a
            // name of the command's own in the scratch folder.
            const std::string out = c.kind == OutKind::input ? command.in : dir.file(command.out);
            if (!make_out(c.kind, out, command.in, other)) {
                // Only the device may fail to be made, as that needs root. Any other kind that
                // cannot be made is a problem of the test's surroundings, and errno still holds
                // the reason from make_out.
                ASSERT_EQ(c.kind, OutKind::device) << c.what << ": " << strerror(errno);
                continue; // not permitted here
            }
            n_devices += c.kind == OutKind::device ? 1 : 0;
            // Taken after make_out and before the run, for the comparison that a refused output is
            // still the same kind of thing.
            const std::string before = kind_at(out);
            std::string args = command.command;
            // The placeholders give way to quoted paths and whatever follows them stays, as the
            // --scale 1/4 of the preview. IN is replaced first, while it is still the first match
            // in the command.
            args.replace(args.find("IN"), 2, quoted(command.in));
            args.replace(args.find("OUT"), 3, quoted(out));
            // The FIFO has no reader, and opening it for writing would wait for one. The tool has
            // to look at what OUT is before it opens it, or this call does not return.
            const ToolRun run = run_tool(dir, args);
            const std::string what = std::string(command.name) + ", OUT " + c.what;
            if (c.error.empty()) {
                EXPECT_EQ(run.status, 0) << what << ": " << run.err;
                EXPECT_EQ(run.err, "") << what;
                // A regular file must be there whatever was before. For the link to another file
                // this means that the link itself was replaced, and the next line checks that its
                // target kept its text.
                EXPECT_EQ(kind_at(out), "file") << what;
                EXPECT_EQ(read_text(other), "keep") << what << ": written through the link";
            } else {
                std::string expected = out + c.error;
                // The search includes the space and the semicolon so that it finds the placeholder
                // and not letters of a path. in_at is the position of the space, hence the + 1 and
                // the length of 2.
                const size_t in_at = expected.find(" IN;");
                if (in_at != std::string::npos) {
                    expected.replace(in_at + 1, 2, command.in);
                }
                EXPECT_EQ(run.status, 1) << what;
                EXPECT_EQ(run.err.rfind(expected, 0), 0u) << what << ": " << run.err;
                EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1)
                    << what << ": " << run.err;
                // The kind is compared here and the input's bytes further down; together they
                // cover the refusals in which OUT is the input or a link to it.
                EXPECT_EQ(kind_at(out), before) << what << ": OUT was replaced";
            }
            EXPECT_TRUE(read_bytes(command.in) == input) << what << ": the input changed";
            // Nothing half-written beside it: no file of the tool's own left.
            for (const auto& entry : std::filesystem::directory_iterator(dir.file("."))) {
                // rfind at position 0 gives npos when the name does not begin with ".zelto-", the
                // start of the names that the tool's temporary files would have.
                EXPECT_EQ(entry.path().filename().string().rfind(".zelto-", 0), std::string::npos)
                    << what << ": left " << entry.path();
            }
            std::error_code ignored;
            // When OUT was the input, the file stays, as the following rows and commands still
            // read it.
            if (out != command.in) {
                std::filesystem::remove_all(out, ignored);
            }
            // Compiling also writes its metadata beside out.level. It is removed so that each row
            // starts with the same folder.
            std::filesystem::remove(dir.file("out.meta"), ignored);
        }
    }
    if (n_devices == 0) {
        // A log line and not a skipped test: the rows for the other kinds did run and count.
        GTEST_LOG_(INFO) << "no device node could be made here (not root): those rows skipped";
    }
}

// What is given as the input: a folder, a missing or unreadable file, and inputs without end
// or too large, each refused in one line, without reading all there is.
TEST(LevelToolProgram, AnInputThatIsNoFileOrTooLargeIsOneLineOfError) {
    ScratchDir dir;
    const std::string folder = dir.file("Folder.tmj");
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    const std::string locked = dir.write("Locked.tmj", read_bytes(features_map));
    // Takes all rights away, so that reading is refused to an ordinary user; the call after it
    // finds out whether that works for the user running the test.
    chmod(locked.c_str(), 0);
    const bool can_lock = access(locked.c_str(), R_OK) != 0; // root reads it anyway
    const std::string missing = dir.file("Missing.tmj");
    // A map one byte over the limit, as a sparse file: refused by its size, unread.
    const std::string huge = dir.file("Huge.tmj");
    {
        std::ofstream(huge) << "{";
        // The stream above is closed by now, and truncate lengthens the file to one byte more than
        // allowed. The added part is a hole that takes up no disk space, so the test stays quick.
        ASSERT_EQ(truncate(huge.c_str(), (off_t)map_build_max_bytes + 1), 0);
    }
    const std::string map_limit = ": is larger than 64 MiB, the most a map may hold";
    const std::string level_limit = ": is larger than 16 MiB, the most a level file may hold";
    // /dev/zero has no end and reports no size, so checking the size beforehand cannot stop it:
    // the limit has to be kept while reading. The sparse file is the opposite case, where the size
    // alone is enough. Maps and level files have limits of their own, so the expected text depends
    // on the command and not on the input.
    const struct {
        const char* what;
        std::string command;
        std::string in;
        std::string error;
    } cases[] = {
        {"a folder to compile", "compile", folder, ": is a folder, not a file"},
        {"a folder to decompile", "decompile", folder, ": is a folder, not a file"},
        {"a folder to lint", "lint", folder, ": is a folder, not a file"},
        {"a folder to preview", "preview", folder, ": is a folder, not a file"},
        {"a missing map", "compile", missing, ": cannot read: No such file or directory"},
        {"an unreadable map", "compile", locked, ": cannot read: Permission denied"},
        {"/dev/zero to compile", "compile", "/dev/zero", map_limit},
        {"/dev/zero to lint", "lint", "/dev/zero", map_limit},
        {"/dev/zero to preview", "preview", "/dev/zero", map_limit},
        {"/dev/zero to decompile", "decompile", "/dev/zero", level_limit},
        {"a map over the limit", "compile", huge, map_limit},
        {"a map over the limit, to lint", "lint", huge, map_limit},
    };
    for (const auto& c : cases) {
        // Root can read the file in spite of its rights, so the row for an unreadable map would
        // not give the error it expects.
        if (c.in == locked && !can_lock) {
            continue;
        }
        const std::string out = dir.file(c.command == "decompile" ? "out.tmj"
                                         : c.command == "preview" ? "out.png"
                                                                  : "out.level");
        // lint takes no output, so it gets the input alone; the other three get both paths.
        const ToolRun run = run_tool(dir, c.command + " " + quoted(c.in) +
                                              (c.command == "lint" ? "" : " " + quoted(out)));
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
        // The whole error output is compared: one line with the path in front, and nothing more.
        EXPECT_EQ(run.err, c.in + c.error + "\n") << c.what;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.what << ": an output was written";
    }
    chmod(locked.c_str(), 0644);
}

// A lint-clean map as large as a room of side pixels, the spawn on its floor.
std::string room_of(int side) {
    // The spawn's y is side - 24, the body's height above the floor, and the goal's is side - 60,
    // its own height above it. At side 1000 they are 976 and 940, and both end at 1000. The side
    // must exceed 232 for the goal, at x 200 and 32 wide, to fit.
    const std::string s = std::to_string(side);
    return map_of(
        polygon(1,
                R"({"x": 0, "y": 0}, {"x": )" + s + R"(, "y": 0}, {"x": )" + s + R"(, "y": )" + s +
                    R"(}, {"x": 0, "y": )" + s + "}",
                R"("properties": [{"name": "solid_inside", "type": "bool", "value": true}])") +
        R"(, {"id": 2, "type": "spawn", "point": true, "x": 40, "y": )" +
        std::to_string(side - 24) + R"(}, {"id": 3, "type": "goal", "x": 200, "y": )" +
        std::to_string(side - 60) + R"(, "width": 32, "height": 60})");
}

// A picture of a level is drawn whole before it is scaled: a level too large for one is refused
// in one line at every scale, and so is one that the scale would enlarge past the limit.
TEST(LevelToolProgram, APictureTooLargeIsRefusedInOneLine) {
    ScratchDir dir;
    const std::string huge_text = room_of(100000);
    const std::string huge =
        dir.write("Huge.tmj", std::vector<uint8_t>(huge_text.begin(), huge_text.end()));
    const std::string mid_text = room_of(1000);
    const std::string mid =
        dir.write("Mid.tmj", std::vector<uint8_t>(mid_text.begin(), mid_text.end()));
    // Lint draws nothing, so the size of a level is no finding. It also shows that the refusals
    // below come from the picture's limit and not from a mistake in the maps.
    ASSERT_EQ(run_tool(dir, "lint " + quoted(huge) + " " + quoted(mid)).status, 0)
        << "both lint clean";
    const std::string out = dir.file("out.png");
    const std::string limit =
        " pixels, more than the 67108864 (8192 x 8192) a picture of a level may have";
    // The level's span is 32 pixels more than the room: 100032 and 1032. At 1/16 the huge one
    // would be 6252 x 6252, about 39 million pixels and under the limit, yet it is refused, as the
    // full size counts. The other map enlarged 16 times is 1032 x 16 = 16512 on a side, too large;
    // 4 times gives 4128, about 17 million pixels, and is drawn.
    const struct {
        const char* what;
        std::string args;
        std::string line; // empty: drawn
    } cases[] = {
        {"100,000 px square", quoted(huge),
         huge + ": the level spans 100032 x 100032" + limit +
             " (at any scale: it is drawn whole first); no "
             "picture was made\n"},
        {"100,000 px square at 1/16", quoted(huge) + " --scale 1/16",
         huge + ": the level spans 100032 x 100032" + limit +
             " (at any scale: it is drawn whole first); no picture was made\n"},
        {"1,000 px square enlarged 16 times", quoted(mid) + " --scale 16",
         mid + ": enlarged 16 times the picture would be 16512 x 16512" + limit +
             "; no picture was made\n"},
        {"1,000 px square enlarged 4 times", quoted(mid) + " --scale 4", ""},
    };
    for (const auto& c : cases) {
        std::string args = c.args;
        // The first space ends the input's path, so the output can go between the input and the
        // options: the map, then out.png, then --scale 1/16. The scratch folder's path must hold
        // no space for this to work.
        const size_t space = args.find(' ');
        args = space == std::string::npos
                   ? args + " " + quoted(out)
                   : args.substr(0, space) + " " + quoted(out) + args.substr(space);
        const ToolRun run = run_tool(dir, "preview " + args);
        if (c.line.empty()) {
            EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
            EXPECT_TRUE(std::filesystem::exists(out)) << c.what;
        } else {
            EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
            EXPECT_EQ(run.err, c.line) << c.what;
            EXPECT_FALSE(std::filesystem::exists(out)) << c.what << ": a picture was written";
        }
        // Each row has to start without a picture, or one drawn by an earlier row would count
        // against a later refusal. Removing a file that is not there is no error.
        std::filesystem::remove(out);
    }
}

TEST(LevelToolProgram, LintAndUsageExitCodes) {
    ScratchDir dir;
    // The block covers 30 to 60 in both directions and the spawn is at (40, 40), inside it.
    const std::string text = with_spawn_and_goal(polygon(
        3, R"({"x": 30, "y": 30}, {"x": 60, "y": 30}, {"x": 60, "y": 60}, {"x": 30, "y": 60})"));
    const std::string inside =
        dir.write("inside.tmj", std::vector<uint8_t>(text.begin(), text.end()));
    // Two maps in one call: the clean first one adds no message, and one bad map is enough for an
    // exit code of 1.
    ToolRun run = run_tool(dir, "lint " + quoted(level1_map) + " " + quoted(inside));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, inside + ": object 1: the spawn is inside object 3\n");
    EXPECT_EQ(run_tool(dir, "lint " + quoted(level1_map)).status, 0);
    run = run_tool(dir, "lint " + quoted(dir.file("missing.tmj")));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, dir.file("missing.tmj") + ": cannot read: No such file or directory\n");
    // A command line that makes no sense exits with 2, while a map or file with something wrong
    // exits with 1, so a script can tell the two apart.
    EXPECT_EQ(run_tool(dir, "").status, 2);
    EXPECT_EQ(run_tool(dir, "compile only-one-argument").status, 2);
}

} // namespace

// ------------------------------------------------------------------ the guide's par times

namespace {

const std::string pars_guide = "# Levels\n"
                               "\n"
                               "| Level | Name | Par time | Picture |\n"
                               "|---|---|---|---|\n"
                               "| 1 | First | 0:06.716 | ![1](1.png) |\n"
                               "| 2 | Second |0:07.100| ![2](2.png) |\n"
                               "\n"
                               "| Level | Par time |\n"
                               "|---|---|\n"
                               "| 9 | 0:01.000 |\n";

TEST(LevelToolPars, TheGuidesTableTakesTheMapsParTimes) {
    struct Case {
        const char* what;
        std::string guide;
        std::map<int, std::string> pars;
        std::string updated; // empty: refused with error
        std::string error;
    };
    const std::string fixed_second = "| 2 | Second | 0:07.100 | ![2](2.png) |";
    const std::string second = "| 2 | Second |0:07.100| ![2](2.png) |";
    // Changes the first place where from occurs, in a copy. from must be in the text: replace
    // throws when it is given npos as its position.
    auto with = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Rows that are to succeed have an empty error and the complete new text, so a change anywhere
    // else in the guide fails them. The table and the maps have to match in both directions: a row
    // without a map and a map without a row are both refused.
    const Case cases[] = {
        {"the same times, a cell's spaces put right",
         pars_guide,
         {{1, "0:06.716"}, {2, "0:07.100"}},
         with(pars_guide, second, fixed_second),
         ""},
        {"a new time in its cell, the rest as it was, the second table untouched",
         pars_guide,
         {{1, "0:05.000"}, {2, "0:07.100"}},
         with(with(pars_guide, "0:06.716", "0:05.000"), second, fixed_second),
         ""},
        {"a row without its map", pars_guide, {{1, "0:06.716"}}, "", "line 6: level 2 has no map"},
        {"a map without its row",
         pars_guide,
         {{1, "0:06.716"}, {2, "0:07.100"}, {3, "0:01.000"}},
         "",
         "level 3 has no row in the table"},
        {"no table of pars",
         "# Levels\n\n| Level | Name |\n|---|---|\n| 1 | First |\n",
         {{1, "0:06.716"}},
         "",
         "no table with a 'Level' and a 'Par time' column"},
        {"a row whose level is no number",
         with(pars_guide, "| 1 | First", "| one | First"),
         {{1, "0:06.716"}, {2, "0:07.100"}},
         "",
         "line 5: 'one' is no level's number"},
        {"a level with two rows",
         with(pars_guide, "| 2 | Second", "| 1 | Second"),
         {{1, "0:06.716"}},
         "",
         "line 6: level 1 has a second row"},
        {"a row cut short",
         with(pars_guide, second, "| 2 | Second |"),
         {{1, "0:06.716"}, {2, "0:07.100"}},
         "",
         "line 6: the row has too few cells"},
    };
    for (const Case& c : cases) {
        // Starts with a marker instead of an empty string, so that a refusal which cleared or
        // partly filled the output would be noticed.
        std::string updated = "untouched";
        std::string error;
        const bool put = par_table_put(c.guide, c.pars, &updated, &error);
        EXPECT_EQ(put, c.error.empty()) << c.what << ": " << error;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(updated, c.error.empty() ? c.updated : "untouched") << c.what;
    }
}

std::string map_with_par(const std::string& par) {
    // par goes into the JSON as it is, without quotes, so it has to be the text of a number.
    return with_map_properties(R"({"name": "par", "type": "float", "value": )" + par + "}");
}

TEST(LevelToolProgram, ParsChecksTheGuideAgainstTheMapsAndWritesItAgain) {
    ScratchDir dir;
    auto bytes = [](const std::string& text) {
        return std::vector<uint8_t>(text.begin(), text.end());
    };
    // The program takes the level's number from the file's name, so the maps have to be called
    // LevelN.tmj.
    const std::string one = dir.write("Level1.tmj", bytes(map_with_par("6.71677065")));
    const std::string two = dir.write("Level2.tmj", bytes(map_with_par("5.25")));
    const std::string guide = dir.write("guide.md", bytes(pars_guide));
    const std::string maps = quoted(one) + " " + quoted(two);

    // The map of level 2 has a par of 5.25 where the table has 0:07.100. The check must fail and
    // show the line as it is and as it would be written, 0:05.250.
    ToolRun run = run_tool(dir, "pars --check " + quoted(guide) + " " + maps);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the table says\n  | 2 | Second |0:07.100| ![2](2.png) |\nwhere the "
                           "maps say\n  | 2 | Second | 0:05.250 | ![2](2.png) |"),
              std::string::npos)
        << run.err;
    // The same command with --write would change the file, so the check is held to leaving every
    // byte alone.
    EXPECT_EQ(read_text(guide), pars_guide) << "a check changes nothing";

    run = run_tool(dir, "pars --write " + quoted(guide) + " " + maps);
    ASSERT_EQ(run.status, 0) << run.err;
    // Checking again after writing shows that the two agree on the form of a row: what --write
    // produces is what --check asks for.
    run = run_tool(dir, "pars --check " + quoted(guide) + " " + maps);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(read_text(guide).find("| 2 | Second | 0:05.250 | ![2](2.png) |"), std::string::npos);

    // What the table cannot be checked by is refused in one line, the guide as it was.
    const std::string written = read_text(guide);
    const std::string bare = dir.write("Level3.tmj", bytes(with_spawn_and_goal("")));
    const std::string named = dir.write("first.tmj", bytes(map_with_par("1")));
    struct Case {
        const char* what;
        std::string args;
        int status;
        std::string err;
    };
    // An empty err means that the row asks for some message without fixing its words. The guide
    // written over a map gives one of the maps as the guide: it must be refused with status 1, and
    // the map's text is checked after each row. Leaving the maps out is a mistake in the command
    // line and gives 2.
    const Case cases[] = {
        {"a map without its par", "--check " + quoted(guide) + " " + maps + " " + quoted(bare), 1,
         bare + ": the map has no 'par' property\n"},
        {"a map not named by its level", "--write " + quoted(guide) + " " + quoted(named), 1,
         named + ": a level's map is named LevelN.tmj, N its number from 1\n"},
        {"a level's map twice", "--check " + quoted(guide) + " " + maps + " " + quoted(one), 1,
         one + ": a second map of level 1\n"},
        {"the guide written over a map", "--write " + quoted(one) + " " + maps, 1, ""},
        {"no maps", "--check " + quoted(guide), 2, ""},
    };
    for (const Case& c : cases) {
        run = run_tool(dir, "pars " + c.args);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        if (!c.err.empty()) {
            EXPECT_EQ(run.err, c.err) << c.what;
        } else {
            EXPECT_NE(run.err, "") << c.what;
        }
        // Both files are read again after every row, because a row that changed one of them would
        // also spoil the rows after it.
        EXPECT_EQ(read_text(guide), written) << c.what;
        EXPECT_EQ(read_text(one), map_with_par("6.71677065")) << c.what;
    }
}

} // namespace
