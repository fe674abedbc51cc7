#include "tools/level/tiled.h"

#include "tools/level/level_meta_text.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "utils/float_exact.h"

using json = nlohmann::json;

// The file keeps the goal's left, top and bottom edges; its width is always its sprite's.
static const double tiled_goal_width = 32.0;
static const int tiled_tile_size = 16;
// The deepest a map's lists and objects may nest: far more than any map needs (a wall's point
// is 7 deep, and each group layer adds 2).
static const int tiled_max_nesting = 64;

// Twice the signed area, by the shoelace sum. With y pointing down, a positive result means
// clockwise on screen: (0,0), (10,0), (10,10), (0,10) adds 0 + 100 + 100 + 0 = 200, and the same
// points in reverse give -200. The sign is what callers use. No points give 0, and an outline that
// crosses itself can cancel to 0 too.
double tiled_polygon_area2(const std::vector<LevelFilePoint>& points) {
    double area2 = 0.0;
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const LevelFilePoint& p = points[i];
        const LevelFilePoint& q = points[(i + 1) % n];
        area2 += (double)p.x * (double)q.y - (double)q.x * (double)p.y;
    }
    return area2;
}

// A map coordinate rounded once to float; false beyond what the game accepts. Negative zero
// becomes zero, so that equal maps give equal bytes.
static bool tiled_to_coordinate(double value, float* out) {
    // Written as a negated <= so that NaN, which fails every comparison, is refused along with
    // values that are too large.
    if (!(fabs(value) <= (double)level_file_max_coordinate)) {
        return false;
    }
    float f = (float)value;
    // Tested after the rounding, because a tiny negative double such as -1e-60 becomes -0 only
    // when it is made a float.
    if (float_is_zero(f)) {
        f = 0.0f;
    }
    *out = f;
    return true;
}

// 17 significant digits are enough to tell any two doubles apart, so a value just past a limit
// does not print as the limit itself.
static std::string tiled_describe_number(double value) {
    char text[64] = {};
    snprintf(text, sizeof text, "%.17g", value);
    return text;
}

namespace {

// A property as the map declares it. The declared type and the JSON value are kept side by side
// and may disagree; whoever uses the property checks them.
struct TiledProperty {
    std::string type;
    json value;
};

// Owns nothing: the file name, the level and the error list belong to the caller of tiled_read_map
// and must outlive the reader. The methods report a problem where they find it, and those that
// return false have already added the error, so a caller just gives up on that object without a
// second message.
struct TiledMapReader {
    const std::string& file;
    TiledLevel* level;
    std::vector<std::string>* errors;

    void error(const std::string& who, const std::string& what) {
        errors->push_back(file + ": " + who + ": " + what);
    }

    void error(const std::string& what) { errors->push_back(file + ": " + what); }

    // An optional string or bool field: *out keeps its default when the field is absent; false
    // (with the error given) when it holds another kind of value.
    bool text_field(const std::string& who, const json& object, const char* key, std::string* out) {
        // Presence is tested before each object[key] because indexing a const JSON object with a
        // key it lacks is not allowed by the library.
        if (!object.contains(key)) {
            return true;
        }
        if (!object[key].is_string()) {
            error(who, std::string("'") + key + "' is not a string");
            return false;
        }
        *out = object[key].get<std::string>();
        return true;
    }

    bool bool_field(const std::string& who, const json& object, const char* key, bool* out) {
        if (!object.contains(key)) {
            return true;
        }
        // Only JSON true and false pass; 1 or "true" is an error rather than a guess.
        if (!object[key].is_boolean()) {
            error(who, std::string("'") + key + "' is not a bool");
            return false;
        }
        *out = object[key].get<bool>();
        return true;
    }

    // The object's properties by name; false (with the error given) when they are malformed.
    bool properties(const std::string& who, const json& object,
                    std::vector<std::pair<std::string, TiledProperty>>* out) {
        // No list at all is the normal case of an object without properties.
        if (!object.contains("properties")) {
            return true;
        }
        const json& list = object["properties"];
        if (!list.is_array()) {
            error(
                who,
                "properties must be a list of {name, type, value} (save with Tiled 1.2 or later)");
            return false;
        }
        for (const json& property : list) {
            // The tests run left to right, each making the next one legal: the name's type can be
            // looked at only once the property is known to be an object that has a name.
            if (!property.is_object() || !property.contains("name") ||
                !property["name"].is_string() || !property.contains("value")) {
                error(who, "a property without a name or a value");
                return false;
            }
            TiledProperty p;
            // A property that declares no type counts as a string, so a wall flag without "type":
            // "bool" is refused by wall_flag even when its value is true.
            p.type = "string";
            if (!text_field(who, property, "type", &p.type)) {
                return false;
            }
            p.value = property["value"];
            // A list rather than a map: it keeps the file's order, which decides the order of the
            // errors, and keeps a repeated name, whose later value then overwrites the earlier
            // one.
            out->emplace_back(property["name"].get<std::string>(), p);
        }
        return true;
    }

    // A bool property of a wall, false when absent.
    bool wall_flag(const std::string& who, const TiledProperty& property, const std::string& name,
                   bool* out) {
        // Both the declared type and the value must be bool, so the string "false" cannot slip
        // through as a flag.
        if (property.type != "bool" || !property.value.is_boolean()) {
            error(who, "property '" + name + "' must be a bool");
            return false;
        }
        *out = property.value.get<bool>();
        return true;
    }

    // Unlike text_field and bool_field, an absent key sets *out to 0 instead of leaving it alone.
    // Integers and fractions are both accepted and come back as double.
    bool number(const std::string& who, const json& object, const char* key, double* out) {
        if (!object.contains(key)) {
            *out = 0.0;
            return true;
        }
        if (!object[key].is_number()) {
            error(who, std::string("'") + key + "' is not a number");
            return false;
        }
        *out = object[key].get<double>();
        return true;
    }

    // tiled_to_coordinate with an error naming the value. The number printed is the double before
    // rounding, as the map's arithmetic gave it.
    bool coordinate(const std::string& who, const char* what, double value, float* out) {
        if (!tiled_to_coordinate(value, out)) {
            error(who, std::string(what) + " " + tiled_describe_number(value) +
                           " is out of range (at most 16777216 pixels from the origin)");
            return false;
        }
        return true;
    }

    // Builds the wall in a local and adds it to the level only when everything about it was right,
    // so later steps never see half a wall. x and y are the object's position, to which its
    // polygon's points are relative.
    void wall(const std::string& who, const json& object, double x, double y,
              const std::vector<std::pair<std::string, TiledProperty>>& properties) {
        TiledWall wall;
        wall.name = who;
        bool ok = true;
        for (const auto& [name, property] : properties) {
            if (name == "ephemeral") {
                // The call stands before && ok so that it runs even after an earlier property
                // failed; the other way round, a second bad property would go unreported.
                ok = wall_flag(who, property, name, &wall.ephemeral) && ok;
            } else if (name == "solid_inside") {
                ok = wall_flag(who, property, name, &wall.solid_inside) && ok;
            } else {
                error(who,
                      "unknown property '" + name + "' (walls have ephemeral and solid_inside)");
                ok = false;
            }
        }
        const json& points = object["polygon"];
        if (!points.is_array()) {
            error(who, "'polygon' is not a list of points");
            return;
        }
        for (const json& point : points) {
            double px = 0.0;
            double py = 0.0;
            // number has already reported a bad x or y, so only a point that is no object still
            // needs a message here. A point without an x or a y reads as 0 for it.
            if (!point.is_object() || !number(who, point, "x", &px) ||
                !number(who, point, "y", &py)) {
                if (!point.is_object()) {
                    error(who, "a polygon point is not {x, y}");
                }
                return;
            }
            // The object's position is added to every point, then rounded once.
            LevelFilePoint absolute;
            if (!coordinate(who, "polygon point x", x + px, &absolute.x) ||
                !coordinate(who, "polygon point y", y + py, &absolute.y)) {
                return;
            }
            wall.points.push_back(absolute);
        }
        // Fewer than three points enclose nothing. tiled_compile also relies on this minimum when
        // it reverses the points from the second one on.
        if (wall.points.size() < 3) {
            error(who, "polygon has " + std::to_string(wall.points.size()) +
                           (wall.points.size() == 1 ? " point" : " points") + ", needs at least 3");
            return;
        }
        // A bad property does not stop the reading of the points, so errors in both are reported
        // in one run, but it does keep the wall out.
        if (ok) {
            level->walls.push_back(wall);
        }
    }

    void point(const std::string& who, const std::string& type, double x, double y,
               const std::vector<std::pair<std::string, TiledProperty>>& properties) {
        if (type != "spawn" && type != "objective") {
            error(who, "a point of type '" + type + "'; points are of type 'spawn' or 'objective'");
            return;
        }
        // Any property is refused, and the first one is named, so a flag meant for a wall is not
        // silently lost on a point.
        if (!properties.empty()) {
            error(who, "unknown property '" + properties[0].first + "' (a " + type + " has none)");
            return;
        }
        TiledPoint p;
        p.name = who;
        if (!coordinate(who, "x", x, &p.point.x) || !coordinate(who, "y", y, &p.point.y)) {
            return;
        }
        // Objectives may be many and keep the map's order. There is one spawn: the first stays,
        // and a later one is only an error that names it.
        if (type == "objective") {
            level->objectives.push_back(p);
        } else if (level->spawn) {
            error(who, "a second spawn (the first is " + level->spawn->name + ")");
        } else {
            level->spawn = p;
        }
    }

    // Takes whatever object() could not place as a polygon or a point, which is why the type test
    // comes first and its message explains what rectangles are for.
    void goal(const std::string& who, const std::string& type, const json& object, double x,
              double y, const std::vector<std::pair<std::string, TiledProperty>>& properties) {
        if (type != "goal") {
            error(who, (type.empty() ? std::string("a rectangle without a type")
                                     : "a rectangle of type '" + type + "'") +
                           "; the only rectangle is the goal (walls are polygons)");
            return;
        }
        if (!properties.empty()) {
            error(who, "unknown property '" + properties[0].first + "' (the goal has none)");
            return;
        }
        double width = 0.0;
        double height = 0.0;
        if (!number(who, object, "width", &width) || !number(who, object, "height", &height)) {
            return;
        }
        // Zero is allowed for both. A negative height would put the bottom edge above the top one.
        if (!(width >= 0.0) || !(height >= 0.0)) {
            error(who, "the goal has a negative width or height");
            return;
        }
        TiledGoal g;
        g.name = who;
        // x is the left edge, y the top edge, y + height the bottom edge.
        if (!coordinate(who, "x", x, &g.x) || !coordinate(who, "y", y, &g.top) ||
            !coordinate(who, "bottom edge y + height", y + height, &g.bottom) ||
            !coordinate(who, "width", width, &g.width)) {
            return;
        }
        // Checked last, so a second goal with errors of its own is reported for those instead. The
        // first goal is the one kept.
        if (level->goal) {
            error(who, "a second goal (the first is " + level->goal->name + ")");
            return;
        }
        level->goal = g;
    }

    // Names the object for messages, rules out what is not supported, then hands it to wall, point
    // or goal. The order matters: goal takes all that is left over, so an ellipse or a tile, which
    // has a width and height like a rectangle, must be turned away before that.
    void object(const json& object, size_t index, const std::string& layer_name) {
        std::string who =
            "object at index " + std::to_string(index) + " of layer '" + layer_name + "'";
        if (!object.is_object()) {
            error(who, "not an object");
            return;
        }
        // Until here the object is known by its place in the layer; an id, which the editor shows,
        // is the better name whenever there is one.
        if (object.contains("id") && object["id"].is_number_integer()) {
            who = "object " + std::to_string(object["id"].get<long long>());
        }
        // An object made from a template stores only what differs from the template, which is not
        // read here, so its shape or type could be absent.
        if (object.contains("template")) {
            error(who, "made from a template; detach it from its template first");
            return;
        }
        std::string type;
        // Either key may give the type, and an empty string counts as absent: type "" with class
        // "goal" is a goal. Both may be given if they agree; "wall" with "goal" is an error.
        for (const char* key : {"type", "class"}) {
            if (!object.contains(key)) {
                continue;
            }
            if (!object[key].is_string()) {
                error(who, std::string("'") + key + "' is not a string");
                return;
            }
            const std::string value = object[key].get<std::string>();
            if (!type.empty() && !value.empty() && value != type) {
                error(who, "has type '" + type + "' and class '" + value + "'");
                return;
            }
            if (!value.empty()) {
                type = value;
            }
        }
        double rotation = 0.0;
        if (!number(who, object, "rotation", &rotation)) {
            return;
        }
        // Points are only ever shifted by the object's position, never turned, so a rotated wall
        // would end up elsewhere than the editor shows it.
        if (!float_is_zero(rotation)) {
            error(who, "is rotated; rotated objects are not supported");
            return;
        }
        if (object.contains("gid")) {
            error(who, "is a tile; tiles are not supported");
            return;
        }
        if (object.contains("text")) {
            error(who, "is a text; texts are not supported");
            return;
        }
        bool ellipse = false;
        bool is_point = false;
        if (!bool_field(who, object, "ellipse", &ellipse) ||
            !bool_field(who, object, "point", &is_point)) {
            return;
        }
        if (ellipse) {
            error(who, "is an ellipse; ellipses are not supported (draw walls as polygons)");
            return;
        }
        if (object.contains("polyline")) {
            error(who, "is a polyline; polylines are not supported (walls are closed polygons)");
            return;
        }
        double x = 0.0;
        double y = 0.0;
        if (!number(who, object, "x", &x) || !number(who, object, "y", &y)) {
            return;
        }
        std::vector<std::pair<std::string, TiledProperty>> props;
        if (!properties(who, object, &props)) {
            return;
        }
        // The polygon is looked for before the point flag, so an object with both is a wall. A
        // wall needs no type, but a type that says something else is refused.
        if (object.contains("polygon")) {
            if (!type.empty() && type != "wall") {
                error(who,
                      "a polygon of type '" + type + "'; polygons are walls (no type, or 'wall')");
                return;
            }
            wall(who, object, x, y, props);
        } else if (is_point) {
            point(who, type, x, y, props);
        } else {
            goal(who, type, object, x, y, props);
        }
    }

    // Every layer in the order the editor lists them, a group's layers where the group is.
    // Walked with a list of the groups still open rather than by recursion, so that however
    // deep groups nest the walk needs no more stack.
    void layers(const json& list) {
        // A list of layers being walked and the index of the next one to visit. The pointer leads
        // into the parsed map, which must stay alive and unchanged during the walk.
        struct Open {
            const json* layers;
            size_t next;
        };
        // For a map of A, a group of B and C, then D, the visits are A, the group, B, C, D: the
        // group's list goes on top, and the outer list resumes at D once it is used up.
        std::vector<Open> open = {{&list, 0}};
        while (!open.empty()) {
            Open& top = open.back();
            if (top.next == top.layers->size()) {
                open.pop_back();
                continue;
            }
            // The index moves on before the layer is handled. Opening a group may reallocate the
            // vector and leave top dangling, so top must not be used after push_back; layer stays
            // valid because it lies in the map and not in the vector.
            const json& layer = (*top.layers)[top.next++];
            if (!layer.is_object()) {
                error("a layer that is not an object");
                continue;
            }
            std::string type;
            std::string name;
            if (!text_field("a layer", layer, "type", &type) ||
                !text_field("a layer", layer, "name", &name)) {
                continue;
            }
            if (type == "group") {
                // A group without a list of layers counts as empty.
                if (layer.contains("layers") && layer["layers"].is_array()) {
                    open.push_back(Open{&layer["layers"], 0});
                }
            } else if (type == "objectgroup") {
                // An object layer without its list is an error, unlike an empty list, which is
                // fine. The walk goes on with the next layer.
                if (!layer.contains("objects") || !layer["objects"].is_array()) {
                    error("layer '" + name + "': no list of objects");
                    continue;
                }
                const json& objects = layer["objects"];
                for (size_t i = 0; i < objects.size(); ++i) {
                    object(objects[i], i, name);
                }
            }
            // Tile and image layers are only pictures in the editor; the game never shows them.
        }
    }

    // Reads the settings of the map as a whole. Each is checked by itself: a bad one adds an error
    // and is skipped, and the rest are still read.
    void map_properties(const json& map) {
        std::vector<std::pair<std::string, TiledProperty>> props;
        if (!properties("the map", map, &props)) {
            return;
        }
        for (const auto& [name, property] : props) {
            if (name == "name" || name == "hint") {
                std::string why;
                // Taken only from a real string, since get throws on another kind of value. The ||
                // below likewise asks level_meta_text_is_shown only about strings, so why is used
                // only when it was filled in.
                const std::string value =
                    property.value.is_string() ? property.value.get<std::string>() : std::string();
                if (!property.value.is_string() ||
                    !level_meta_text_is_shown(
                        value, name == "name" ? LEVEL_META_NAME_MAX : LEVEL_META_HINT_MAX, &why)) {
                    error("the map: property '" + name + "' must be a string " +
                          (property.value.is_string() ? why : "of text"));
                    continue;
                }
                (name == "name" ? level->name : level->hint) = value;
                continue;
            }
            if (name == "par") {
                // The kind is tested before get<double>, which would throw for a string. With 0
                // standing in for a value that is no number, the range test stays harmless.
                const bool number = property.value.is_number();
                const double par = number ? property.value.get<double>() : 0.0;
                if (!number || !(par > 0.0) || par > 599.999) {
                    error("the map: property 'par' must be a float of seconds above 0, at most "
                          "599.999");
                    continue;
                }
                level->par = (float)par;
                continue;
            }
            // Other names are passed over without an error, so a map can carry properties of its
            // own. On walls, points and the goal an unknown name is refused.
            if (name != "max_vertices") {
                continue;
            }
            // An integer above the range of long long wraps when read as one: 18446744073709551615
            // becomes -1 and is caught by the test for negative values. The upper bound keeps the
            // cast to uint32_t exact.
            if (!property.value.is_number_integer() || property.value.get<long long>() < 0 ||
                property.value.get<long long>() > (long long)UINT32_MAX) {
                error("the map: property 'max_vertices' must be an int from 0 to 4294967295");
                continue;
            }
            // Stored only when the map gives it, so that tiled_compile can tell "not set" from 0.
            level->max_vertices = (uint32_t)property.value.get<long long>();
        }
    }
};

// Where a map's lists and objects open more than tiled_max_nesting deep: the byte of the first
// bracket too many, or the text's size. Counting brackets outside strings gives the parser's
// depth on any text it accepts, so a text found no deeper is safe to parse; one found deeper
// may still fail to parse before that byte.
size_t tiled_too_deep_at(const std::string& text) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // 64 open brackets pass and the 65th is reported. Returning an index below text.size()
            // is what marks the text as too deep.
            if (++depth > tiled_max_nesting) {
                return i;
            }
        } else if (c == ']' || c == '}') {
            // A stray closing bracket can take the count below zero and hide depth later on, but
            // the parser stops at that bracket and never gets further.
            --depth;
        }
    }
    return text.size();
}

// Follows the parser through the text, counting how deep lists and objects are open, and stops
// it at the first one opened too deep, or at the first syntax error (left for the real parse
// to report). It builds nothing, so however deep the text goes it needs no more stack.
struct TiledDepthCheck : json::json_sax_t {
    int depth = 0;
    bool too_deep = false;

    // Returning false from a handler ends the parse, so too_deep keeps the value of the last
    // bracket opened: true only if that one went over the limit.
    bool open() {
        too_deep = ++depth > tiled_max_nesting;
        return !too_deep;
    }
    // Values and keys do not change the depth; true just tells the parser to carry on.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(json::number_integer_t) override { return true; }
    bool number_unsigned(json::number_unsigned_t) override { return true; }
    bool number_float(json::number_float_t, const json::string_t&) override { return true; }
    bool string(json::string_t&) override { return true; }
    bool binary(json::binary_t&) override { return true; }
    bool start_object(size_t) override { return open(); }
    bool key(json::string_t&) override { return true; }
    bool end_object() override {
        --depth;
        return true;
    }
    bool start_array(size_t) override { return open(); }
    bool end_array() override {
        --depth;
        return true;
    }
    // Stops without throwing and leaves too_deep false, which tells tiled_read_map that the syntax
    // error came before the excessive depth.
    bool parse_error(size_t, const std::string&, const json::exception&) override { return false; }
};

size_t tiled_line_of(const std::string& text, size_t byte) {
    size_t line = 1;
    for (size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
        }
    }
    return line;
}

} // namespace

void tiled_read_map(const std::string& text, const std::string& file, TiledLevel* level,
                    std::vector<std::string>* errors) {
    TiledMapReader reader{file, level, errors};
    // Every early return below leaves this set, which tells the lint that an empty level is not a
    // map without walls. It is cleared only once the outer structure has proved right.
    level->refused = true; // until it reads as a map
    json map;
    // The parser keeps its own stack, but copying, comparing and printing a value recurse once
    // a level: a map nested thousands deep would overflow the stack. Tiled writes a handful of
    // levels plus two a group layer, so a deeper map is refused before it is built.
    const size_t too_deep_at = tiled_too_deep_at(text);
    // The bracket count is cheap and runs on every map; the slower pass through the parser is
    // needed only to learn which comes first, the depth or a syntax error.
    if (too_deep_at < text.size()) {
        // Unless a syntax error comes first, which the parse below reports.
        TiledDepthCheck depth;
        try {
            json::sax_parse(text, &depth);
        } catch (const json::exception&) {}
        // If the flag is not set, the parser met a syntax error before the deep part. json::parse
        // then stops at the same place, so the deep value is never built.
        if (depth.too_deep) {
            errors->push_back(file + ":" + std::to_string(tiled_line_of(text, too_deep_at)) +
                              ": not a Tiled JSON map: lists and objects nested more than " +
                              std::to_string(tiled_max_nesting) + " deep");
            return;
        }
    }
    try {
        map = json::parse(text);
    } catch (const json::parse_error& e) {
        // The library's message ends with what it found; the byte gives the line.
        std::string what = e.what();
        // Drops the library's bracketed error code in front, so the message starts at its readable
        // part.
        const size_t cut = what.find("parse error");
        if (cut != std::string::npos) {
            what = what.substr(cut);
        }
        errors->push_back(file + ":" + std::to_string(tiled_line_of(text, e.byte)) +
                          ": not a Tiled JSON map: " + what);
        return;
    } catch (const json::exception& e) {
        // A number too large for a double, which the library reports without a position.
        std::string what = e.what();
        const size_t cut = what.find("] ");
        if (cut != std::string::npos) {
            what = what.substr(cut + 2);
        }
        errors->push_back(file + ": not a Tiled JSON map: " + what);
        return;
    }
    if (!map.is_object()) {
        reader.error("not a Tiled map (no map object)");
        return;
    }
    // A type that is absent is accepted; only one that says something else, such as a tileset's,
    // is refused. The orientation below is treated the same way.
    if (map.contains("type") && map["type"] != "map") {
        reader.error("not a Tiled map (type " + map["type"].dump() + ")");
        return;
    }
    if (map.contains("orientation") && map["orientation"] != "orthogonal") {
        reader.error("orientation " + map["orientation"].dump() +
                     " is not supported; levels are orthogonal maps");
        return;
    }
    if (!map.contains("layers") || !map["layers"].is_array()) {
        reader.error("not a Tiled map (no layers)");
        return;
    }
    // From here on, errors concern single objects or properties. What was read correctly stays in
    // level, so the lint can still look at it.
    level->refused = false;
    reader.map_properties(map);
    reader.layers(map["layers"]);
}

// Writes *out only on success. level should come from tiled_read_map without errors, which is what
// guarantees three points a wall and coordinates in range.
bool tiled_compile(const TiledLevel& level, const std::string& file, LevelFileData* out,
                   std::vector<std::string>* errors) {
    // Collects both absences before giving up, so a map without spawn and goal gets two messages
    // at once.
    bool ok = true;
    if (!level.spawn) {
        errors->push_back(file + ": no spawn: add a point object of type 'spawn'");
        ok = false;
    }
    if (!level.goal) {
        errors->push_back(file + ": no goal: add a rectangle object of type 'goal'");
        ok = false;
    }
    if (!ok) {
        return false;
    }
    LevelFileData data;
    data.spawn = level.spawn->point;
    data.goal_x = level.goal->x;
    data.goal_top = level.goal->top;
    data.goal_bottom = level.goal->bottom;
    for (const TiledPoint& objective : level.objectives) {
        data.objectives.push_back(objective.point);
    }
    for (const TiledWall& drawn : level.walls) {
        LevelFileWall wall;
        wall.ephemeral = drawn.ephemeral ? 1 : 0;
        wall.points = drawn.points;
        // Clockwise on screen gives outward normals; a wall that holds the player in runs the
        // other way. The first point stays first.
        const double area2 = tiled_polygon_area2(wall.points);
        // area2 above 0 is clockwise on screen, so an ordinary wall wants a positive area and one
        // with solid_inside a negative one, however the author drew it.
        const bool wanted_clockwise = !drawn.solid_inside;
        // A square drawn (0,0), (0,10), (10,10), (10,0) has area2 -200; as an ordinary wall it
        // becomes (0,0), (10,0), (10,10), (0,10). An area of exactly 0 has no direction to
        // correct, so those points keep their order.
        if (!float_is_zero(area2) && (area2 > 0.0) != wanted_clockwise) {
            std::reverse(wall.points.begin() + 1, wall.points.end());
        }
        data.walls.push_back(wall);
    }
    // The number worked out from the walls is the default and also the minimum: a map may ask for
    // more, and gets it, but not for less.
    const uint32_t needed = level_file_needed_max_vertices(data);
    data.max_vertices = needed;
    if (level.max_vertices) {
        if (*level.max_vertices < needed) {
            errors->push_back(
                file + ": the map's max_vertices " + std::to_string(*level.max_vertices) +
                " is less than the largest wall's " + std::to_string(needed) + " points");
            return false;
        }
        data.max_vertices = *level.max_vertices;
    }
    *out = data;
    return true;
}

// Compares the bits, not the values: 0 and -0 are different here, although == calls them equal.
// The level file must come back byte for byte.
static bool tiled_same_float(float a, float b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

static bool tiled_is_negative_zero(float v) {
    return float_is_zero(v) && signbit(v);
}

// The fields that each object written has in common. Width and height are 0 for points and walls;
// the goal gets its own afterwards.
static json tiled_object(int id, const char* type, double x, double y) {
    return json{{"id", id}, {"name", ""}, {"type", type}, {"rotation", 0}, {"visible", true},
                {"x", x},   {"y", y},     {"width", 0},   {"height", 0}};
}

// Refuses early, with a specific reason, whatever a map is known to be unable to hold, then writes
// the map and proves it by compiling it again. trailing is the number of bytes found after the
// level's last collider. *map_text is set only on success.
bool tiled_decompile(const LevelFileData& level, size_t trailing, std::string* map_text,
                     std::string* error) {
    if (trailing > 0) {
        *error = std::to_string(trailing) +
                 " bytes after the last collider: the game ignores them, a map cannot keep them";
        return false;
    }
    // Every coordinate of the level goes into one list, so that the search for -0 below covers
    // them all in one place.
    std::vector<float> all = {level.spawn.x, level.spawn.y, level.goal_x, level.goal_top,
                              level.goal_bottom};
    for (const LevelFilePoint& p : level.objectives) {
        all.push_back(p.x);
        all.push_back(p.y);
    }
    for (size_t i = 0; i < level.walls.size(); ++i) {
        const LevelFileWall& wall = level.walls[i];
        // The file keeps a number, the map a bool. Compiling gives back 0 or 1 only, so another
        // value would be lost.
        if (wall.ephemeral > 1) {
            *error = "collider " + std::to_string(i) + ": ephemeral is " +
                     std::to_string(wall.ephemeral) + ", neither 0 nor 1";
            return false;
        }
        if (wall.points.size() < 3) {
            *error = "collider " + std::to_string(i) + " has " +
                     std::to_string(wall.points.size()) +
                     " vertices; a Tiled polygon needs at least 3";
            return false;
        }
        for (const LevelFilePoint& p : wall.points) {
            all.push_back(p.x);
            all.push_back(p.y);
        }
    }
    // tiled_to_coordinate turns -0 into 0 when the map is read, so the bytes would differ.
    for (float v : all) {
        if (tiled_is_negative_zero(v)) {
            *error = "a coordinate is -0, which a map gives back as 0";
            return false;
        }
    }
    const double top = (double)level.goal_top;
    const double height = (double)level.goal_bottom - top;
    // The map stores a height where the file stores an edge. The height is written only if adding
    // it to the top and rounding, as goal does when reading, gives exactly the same bottom edge.
    if (!(height >= 0.0) || !tiled_same_float((float)(top + height), level.goal_bottom)) {
        *error = "the goal's bottom edge " + tiled_describe_number((double)level.goal_bottom) +
                 " cannot be a rectangle below its top edge " + tiled_describe_number(top);
        return false;
    }

    json objects = json::array();
    // Ids count up over all objects in the order written. The value left at the end is the next
    // free one, which the map also records.
    int id = 1;
    json spawn = tiled_object(id++, "spawn", (double)level.spawn.x, (double)level.spawn.y);
    // Without this flag the reader would take the object for a rectangle and refuse its type.
    spawn["point"] = true;
    objects.push_back(spawn);
    json goal = tiled_object(id++, "goal", (double)level.goal_x, top);
    goal["width"] = tiled_goal_width;
    goal["height"] = height;
    objects.push_back(goal);
    for (const LevelFilePoint& p : level.objectives) {
        json objective = tiled_object(id++, "objective", (double)p.x, (double)p.y);
        objective["point"] = true;
        objects.push_back(objective);
    }
    // The map covers every point of the level, from the origin on.
    double right = tiled_goal_width + (double)level.goal_x;
    double bottom = (double)level.goal_bottom;
    // Only the right and bottom edges grow, because a Tiled map starts at the origin. Points left
    // of it or above it lie outside the map's area but are kept.
    auto extend = [&](const LevelFilePoint& p) {
        right = std::max(right, (double)p.x);
        bottom = std::max(bottom, (double)p.y);
    };
    extend(level.spawn);
    for (const LevelFilePoint& p : level.objectives) {
        extend(p);
    }
    for (const LevelFileWall& wall : level.walls) {
        for (const LevelFilePoint& p : wall.points) {
            extend(p);
        }
    }
    for (const LevelFileWall& wall : level.walls) {
        // Placed at its first point, as Tiled places a polygon, unless some point would not
        // come back exactly from the offset; then at the origin with absolute points.
        LevelFilePoint origin = wall.points[0];
        // Tries out what the reader will do with each point. With the first point at x = 1 and
        // another at 1e-20, the offset rounds to -1 in double and 1 + -1 gives 0, not 1e-20, so
        // such a wall falls back to the origin.
        for (const LevelFilePoint& p : wall.points) {
            const double dx = (double)p.x - (double)origin.x;
            const double dy = (double)p.y - (double)origin.y;
            float back_x = 0.0f;
            float back_y = 0.0f;
            if (!tiled_to_coordinate((double)origin.x + dx, &back_x) ||
                !tiled_to_coordinate((double)origin.y + dy, &back_y) ||
                !tiled_same_float(back_x, p.x) || !tiled_same_float(back_y, p.y)) {
                // Measured from 0, an offset is the point itself, so nothing is lost. One failing
                // point decides for the whole wall, since an object has a single position.
                origin = LevelFilePoint{0.0f, 0.0f};
                break;
            }
        }
        json points = json::array();
        for (const LevelFilePoint& p : wall.points) {
            points.push_back(
                json{{"x", (double)p.x - (double)origin.x}, {"y", (double)p.y - (double)origin.y}});
        }
        json object = tiled_object(id++, "wall", (double)origin.x, (double)origin.y);
        object["polygon"] = points;
        json properties = json::array();
        if (wall.ephemeral) {
            properties.push_back(json{{"name", "ephemeral"}, {"type", "bool"}, {"value", true}});
        }
        // A negative area means the points run anticlockwise on screen. Without solid_inside,
        // tiled_compile would turn them round and the file would differ. An area of 0 needs no
        // flag, as those points are left in their order.
        if (tiled_polygon_area2(wall.points) < 0.0) {
            properties.push_back(json{{"name", "solid_inside"}, {"type", "bool"}, {"value", true}});
        }
        // The key is left out when there is nothing to say, and the reader takes that as both
        // flags false.
        if (!properties.empty()) {
            object["properties"] = properties;
        }
        objects.push_back(object);
    }

    json layer = {{"draworder", "index"}, {"id", 1},      {"name", "level"},
                  {"objects", objects},   {"opacity", 1}, {"type", "objectgroup"},
                  {"visible", true},      {"x", 0},       {"y", 0}};
    json map = {{"compressionlevel", -1},
                {"infinite", false},
                {"layers", json::array({layer})},
                {"nextlayerid", 2},
                {"nextobjectid", id},
                {"orientation", "orthogonal"},
                {"renderorder", "right-down"},
                {"tiledversion", "1.10.2"},
                {"tilewidth", tiled_tile_size},
                {"tileheight", tiled_tile_size},
                {"tilesets", json::array()},
                {"type", "map"},
                {"version", "1.10"}};
    // Counted in whole tiles, rounded up: a right edge at 100 px is 6.25 tiles, so the map is 7
    // wide. At least one tile is kept for a level that lies wholly at or beyond the origin's other
    // side.
    map["width"] = std::max(1, (int)ceil(right / tiled_tile_size));
    map["height"] = std::max(1, (int)ceil(bottom / tiled_tile_size));
    // Written only when it differs from what tiled_compile works out by itself. A value below that
    // minimum is written too, and the compile below then refuses it.
    if (level.max_vertices != level_file_needed_max_vertices(level)) {
        map["properties"] = json::array(
            {json{{"name", "max_vertices"}, {"type", "int"}, {"value", level.max_vertices}}});
    }
    const std::string text = map.dump(1) + "\n";

    // What the map compiles to must be the very file it came from.
    TiledLevel again;
    // A fresh level and error list, so that nothing from the input can leak into the comparison.
    std::vector<std::string> errors;
    LevelFileData recompiled;
    tiled_read_map(text, "decompiled map", &again, &errors);
    // The order matters: only a map read without errors is compiled, and only a compiled one
    // compared. This also catches what the tests above do not name, such as a coordinate that is
    // NaN: the library writes it as null, and the reader refuses that as no number.
    if (!errors.empty() || !tiled_compile(again, "decompiled map", &recompiled, &errors) ||
        level_file_write(recompiled) != level_file_write(level)) {
        *error = "no map compiles back to exactly this file" +
                 (errors.empty() ? std::string() : " (" + errors[0] + ")");
        return false;
    }
    *map_text = text;
    return true;
}
