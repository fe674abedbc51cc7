// "Zelto level (*.level)" among Tiled's export and open formats. It is no second compiler: both
// ways it runs zelto-level, the game's own level compiler, on a JSON copy of the map, so what
// Tiled exports is byte for byte what the build compiles. Needs Tiled 1.8 or later (Process).
//
// zelto-level is found through scripts/zelto-level of the game's sources this file belongs to
// (assets/levels/extensions/), which runs the built tool, else as zelto-level on the PATH.

var zeltoLevelTool = (function () {
    var sources = FileInfo.path(FileInfo.path(FileInfo.path(FileInfo.path(__filename))));
    var wrapper = FileInfo.joinPaths(sources, "scripts", "zelto-level");
    return File.exists(wrapper) ? wrapper : "zelto-level";
})();

// Runs zelto-level with the arguments; its messages name `shown` where they name `temporary`.
// Returns "" when it succeeded, else its messages.
function zeltoLevelRun(args, temporary, shown) {
    var process = new Process();
    var status = process.exec(zeltoLevelTool, args, false);
    var messages = (process.readStdErr() + process.readStdOut()).split(temporary).join(shown).trim();
    if (status === 0) {
        return "";
    }
    if (status < 0) {
        return "cannot run " + zeltoLevelTool + ": build the game first (cmake --preset default && " +
               "cmake --build --preset default), or put zelto-level on the PATH";
    }
    return messages !== "" ? messages : "zelto-level failed with status " + status;
}

// A new file for the map's JSON copy, removed again afterwards: made by mktemp in the temporary
// folder, else a hidden one beside `path`.
function zeltoLevelTemporary(path) {
    var process = new Process();
    if (process.exec("mktemp", ["-t", "zelto-level.XXXXXXXX"], false) === 0) {
        var made = process.readStdOut().trim();
        if (made !== "") {
            return made;
        }
    }
    return FileInfo.joinPaths(FileInfo.path(path), "." + FileInfo.fileName(path) + ".zelto.json");
}

tiled.registerMapFormat("zelto-level", {
    name: "Zelto level (*.level)",
    extension: "level",

    write: function (map, fileName) {
        var temporary = zeltoLevelTemporary(fileName);
        var error = tiled.mapFormat("json").write(map, temporary);
        if (error) {
            return error;
        }
        var shown = map.fileName ? map.fileName : fileName;
        var messages = zeltoLevelRun(["compile", temporary, fileName], temporary, shown);
        File.remove(temporary);
        if (messages === "") {
            return undefined;
        }
        // In the Issues panel (and on the console headless), one line a message, as well as in
        // the dialog of the failed export.
        messages.split("\n").forEach(function (line) { tiled.error(line); });
        return messages;
    },

    read: function (fileName) {
        var temporary = zeltoLevelTemporary(fileName);
        var messages = zeltoLevelRun(["decompile", fileName, temporary], temporary, fileName);
        if (messages !== "") {
            throw new Error(messages);
        }
        var map = tiled.mapFormat("json").read(temporary);
        File.remove(temporary);
        return map;
    },
});
