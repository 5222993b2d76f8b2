// Running a host tool as a user runs it, from a directory of the test's own, and what it
// printed; and a JSON reader strict enough to prove the tools' output is JSON.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imageio/image_io.h"
#include "support/temp_dir.h"

namespace tooltest {

struct ToolRun {
    std::vector<std::string> out;
    std::string err;
    int status = -1;
};

inline std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs tool in dir with the given argument string (already quoted where needed).
inline ToolRun RunTool(const char *tool, const testkit::TempDir &dir, const std::string &args) {
    const std::string out = dir.File("stdout.txt"), err = dir.File("stderr.txt");
    const std::string cmd = "cd '" + dir.path().string() + "' && '" + tool + "' " + args + " >'" + out + "' 2>'" + err + "' </dev/null";
    const int rc = std::system(cmd.c_str());
    ToolRun r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::istringstream lines(ReadAll(out));
    for (std::string line; std::getline(lines, line);) r.out.push_back(line);
    r.err = ReadAll(err);
    return r;
}

// Writes f as dir/name (PNG) for a tool to read; returns name, the path the tool is given.
inline std::string SavePng(const testkit::TempDir &dir, const std::string &name, const imageio::Frame &f) {
    std::string error;
    EXPECT_TRUE(imageio::WritePng(dir.File(name), f, &error)) << error;
    return name;
}

// One JSON object of strings, numbers and booleans (the tools write no nesting): true with
// its members, strings unescaped to UTF-8 and the rest as written; false on anything that
// is not JSON.
bool ParseJsonObject(const std::string &text, std::map<std::string, std::string> *members);

}  // namespace tooltest
