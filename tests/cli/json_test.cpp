// SPDX-License-Identifier: MIT
// --json, the checksums of the check and the history of updates, through
// the built programs: each document parsed and its fields compared; the
// history after a success, a failure and a break under fwsim, and a history
// that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "driver/json.h"
#include "tests/support/run.h"

namespace {

const std::string kSamples = SAMPLES_DIR;

void CopySamples(const TempDir& dir) {
    for (const char* name : {"FW.MOT", "BOOT.MOT", "HEADER.TXT"})
        WriteFileBytes(dir / name, ReadFileBytes(kSamples + "/" + name));
}

// sha256sum's word for a file.
std::string Sha256Sum(const std::string& path) {
    RunResult r = RunProgram({"/usr/bin/sha256sum", path}, "/");
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.substr(0, 64);
}

// The value at a path of members ("inputs", "0", "sha256"), null when there is none.
const JsonValue* At(const JsonDocument& doc, std::vector<std::string> path) {
    const JsonValue* v = &doc.values[0];
    for (const std::string& step : path) {
        if (v == nullptr) return nullptr;
        if (v->type == JsonType::kArray) {
            size_t i = std::stoul(step);
            v = i < v->items.size() ? &doc.values[v->items[i]] : nullptr;
        } else {
            v = JsonMember(&doc, v, step.c_str());
        }
    }
    return v;
}

std::string Text(const JsonDocument& doc, std::vector<std::string> path) {
    const JsonValue* v = At(doc, path);
    return v == nullptr ? "<none>" : v->type == JsonType::kNull ? "<null>" : v->text;
}

long long Number(const JsonDocument& doc, std::vector<std::string> path) {
    const JsonValue* v = At(doc, path);
    return v != nullptr && v->type == JsonType::kNumber ? v->number : -1;
}

// Standard output holds exactly one document, and its format version is 1.
JsonDocument Document(const RunResult& r) {
    JsonDocument doc;
    EXPECT_TRUE(!r.out.empty() && r.out.back() == '\n' && r.out.find('\n') == r.out.size() - 1)
        << r.out;
    EXPECT_TRUE(JsonParse(r.out.data(), r.out.size(), &doc)) << r.out;
    if (doc.values.empty()) doc.values.resize(1);
    EXPECT_EQ(Number(doc, {"json_format_version"}), 1);
    EXPECT_EQ(Number(doc, {"exit_status"}), r.status);
    return doc;
}

std::vector<std::string> HistoryLines(const std::string& path) {
    std::vector<std::string> lines;
    std::string text = ReadFileBytes(path);
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

}  // namespace

// The check's sums are sha256sum's: of each input, and of the image the
// conversion writes as BOOT.bin.
TEST(Json, TheCheckPrintsTheSumsOfTheFilesAndOfTheImage) {
    TempDir dir;
    CopySamples(dir);
    RunResult check = RunProgram({FWOPX_BIN, "--check", "FW.MOT", "BOOT.MOT", "HEADER.TXT"}, dir.path());
    ASSERT_EQ(check.status, 0) << check.out;
    ASSERT_EQ(RunProgram({FWOPX_BIN, "-C", "FW.MOT", "BOOT.MOT"}, dir.path()).status, 0);
    for (const char* name : {"FW.MOT", "BOOT.MOT"})
        EXPECT_NE(check.out.find(std::string("\ncheck: ") + name + ": sha256 " + Sha256Sum(dir / name) + "\n"),
                  std::string::npos)
            << check.out;
    const std::string image = Sha256Sum(dir / "BOOT.bin");
    EXPECT_NE(check.out.find("\ncheck: image: sha256 " + image + "\n"), std::string::npos) << check.out;

    RunResult json = RunProgram({FWOPX_BIN, "--check", "--json", "FW.MOT", "BOOT.MOT", "HEADER.TXT"},
                                dir.path());
    EXPECT_EQ(json.err, "");
    JsonDocument doc = Document(json);
    EXPECT_EQ(Text(doc, {"mode"}), "check");
    EXPECT_EQ(Text(doc, {"verdict"}), "ok");
    EXPECT_EQ(Text(doc, {"image", "sha256"}), image);
    EXPECT_EQ(Number(doc, {"image", "length"}), 0x21000);
    EXPECT_EQ(Number(doc, {"image", "sums", "2", "first"}), 0x1010);
    EXPECT_EQ(Text(doc, {"inputs", "1", "kind"}), "s-records");
    EXPECT_EQ(Text(doc, {"inputs", "1", "sha256"}), Sha256Sum(dir / "BOOT.MOT"));
    EXPECT_EQ(Number(doc, {"inputs", "1", "ranges", "1", "0"}), 0x20000);
    EXPECT_EQ(At(doc, {"problems"})->items.size(), 0u);
    // The text the run would have printed, line by line.
    const JsonValue* output = At(doc, {"output"});
    ASSERT_NE(output, nullptr);
    std::string lines;
    for (size_t i : output->items) lines += doc.values[i].text + "\n";
    EXPECT_EQ(lines, check.out);
}

// A problem names its input and line; a name with a quote and control bytes
// comes back as it was given.
TEST(Json, TheCheckDocumentNamesEachProblem) {
    TempDir dir;
    CopySamples(dir);
    std::string fw = ReadFileBytes(dir / "FW.MOT");
    size_t line5 = 0;
    for (int i = 1; i < 5; ++i) line5 = fw.find('\n', line5) + 1;
    fw[line5 + 10] = fw[line5 + 10] == '9' ? '8' : '9';
    const std::string name = "F\"W\x01\x1b.MOT";
    WriteFileBytes(dir / name, fw);
    // A name that reads like a problem line is still a name.
    const std::string boot = "B: problem: x.MOT";
    WriteFileBytes(dir / boot, ReadFileBytes(dir / "BOOT.MOT"));
    RunResult r = RunProgram({FWOPX_BIN, "--check", "--json", name, boot, "HEADER.TXT"}, dir.path());
    EXPECT_EQ(r.status, 1);
    JsonDocument doc = Document(r);
    EXPECT_EQ(Text(doc, {"inputs", "0", "name"}), name);
    EXPECT_EQ(Text(doc, {"problems", "0", "input"}), name);
    EXPECT_EQ(Number(doc, {"problems", "0", "line"}), 5);
    EXPECT_EQ(Text(doc, {"problems", "0", "text"}), "wrong checksum in 1 line: 5");
    EXPECT_EQ(At(doc, {"problems"})->items.size(), 1u);
    EXPECT_EQ(Number(doc, {"problem_count"}), 1);
    EXPECT_EQ(Text(doc, {"verdict"}), "problems found");
}

struct UpdateCase {
    const char* name;
    std::vector<std::string> fwsim;  // fwsim's options before --flash
    const char* result;
    const char* failingStep;
    const char* state;
    int senseKey;  // -1: none
    int status;
};

// Each update's document, also of one broken off, and the line it leaves
// in fwsim's history; then the history of them all as a table and as a
// document.
TEST(Json, UpdatesUnderFwsimAndTheirHistory) {
    const UpdateCase kCases[] = {
        {"committed", {}, "committed", "<null>", "new firmware committed", -1, 0},
        {"a refused chunk", {"--fault", "write:5:check=03/0C/00"}, "failed", "WriteMicrocodeCommand",
         "old firmware, in download mode", 3, 1},
        {"a key pressed", {"--press", "20"}, "user break", "WriteMicrocodeCommand",
         "old firmware, maybe in download mode", -1, 1},
        {"SIGINT", {"--signal", "20:INT"}, "user break", "WriteMicrocodeCommand",
         "old firmware, maybe in download mode", -1, 1},
    };
    TempDir dir;
    CopySamples(dir);
    const std::string flash = dir / "drive.bin";
    std::vector<std::string> sums;
    for (const UpdateCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {FWSIM_BIN};
        args.insert(args.end(), c.fwsim.begin(), c.fwsim.end());
        for (const char* a : {"--flash", flash.c_str(), "--", "fwopx", "--json", "FW.MOT", "BOOT.MOT", "HEADER.TXT"})
            args.push_back(a);
        RunResult r = RunProgram(args, dir.path());
        EXPECT_EQ(r.status, c.status) << r.err;
        JsonDocument doc = Document(r);
        EXPECT_EQ(Text(doc, {"mode"}), "update");
        EXPECT_EQ(Text(doc, {"result"}), c.result);
        EXPECT_EQ(Text(doc, {"failing_step"}), c.failingStep);
        EXPECT_EQ(Text(doc, {"state"}), c.state);
        EXPECT_EQ(Number(doc, {"sense", "key"}), c.senseKey);
        EXPECT_EQ(Text(doc, {"attachment", "ports"}), "0x170-0x177");
        EXPECT_EQ(Text(doc, {"inputs", "0", "sha256"}), Sha256Sum(dir / "FW.MOT"));
        EXPECT_EQ(Text(doc, {"steps", "1", "name"}), "WriteMicrocodeCommand");
        EXPECT_EQ(At(doc, {"next_step"})->type, c.status == 0 ? JsonType::kNull : JsonType::kString);
        // The advice stays on standard error, as without --json.
        EXPECT_EQ(r.err.empty(), c.status == 0) << r.err;
        std::vector<std::string> history = HistoryLines(flash + ".history");
        ASSERT_EQ(history.size(), sums.size() + 1);
        JsonDocument line;
        ASSERT_TRUE(JsonParse(history.back().data(), history.back().size(), &line)) << history.back();
        EXPECT_EQ(Text(line, {"result"}), c.result);
        EXPECT_EQ(Text(line, {"failing_step"}), c.failingStep);
        EXPECT_EQ(Text(line, {"image_sha256"}), Text(doc, {"image_sha256"}));
        EXPECT_EQ(Text(line, {"command", "1"}), "--json");
        EXPECT_EQ(At(line, {"output"}), nullptr) << "the history keeps no transcript";
        sums.push_back(Text(doc, {"image_sha256"}));
    }
    RunResult table = RunProgram({FWSIM_BIN, "--flash", flash, "--", "fwopx", "--history"}, dir.path());
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(table.err, "");
    std::vector<std::string> rows;
    for (size_t at = 0, end; (end = table.out.find('\n', at)) != std::string::npos; at = end + 1)
        rows.push_back(table.out.substr(at, end - at));
    ASSERT_EQ(rows.size(), 5u) << table.out;
    EXPECT_EQ(rows[0].compare(0, 10, "time (UTC)"), 0);
    EXPECT_NE(rows[2].find("  failed      WriteMicrocodeCommand  "), std::string::npos) << rows[2];
    EXPECT_NE(rows[3].find("user break"), std::string::npos) << rows[3];
    EXPECT_EQ(rows[1].substr(rows[1].size() - 64), sums[0]);
    RunResult json = RunProgram({FWSIM_BIN, "--flash", flash, "--", "fwopx", "--history", "--json"}, dir.path());
    JsonDocument doc = Document(json);
    EXPECT_EQ(At(doc, {"records"})->items.size(), 4u);
    EXPECT_EQ(Text(doc, {"records", "1", "sense", "text"}), "Medium Error: Write error");
}

// A history that cannot be written is one line on standard error; the run,
// its output and its status are as they were, and nothing is written
// through a planted name.
TEST(Json, AHistoryThatCannotBeWritten) {
    TempDir dir;
    CopySamples(dir);
    const std::vector<std::string> update = {"--", "fwopx", "FW.MOT", "BOOT.MOT", "HEADER.TXT"};
    auto run = [&](const std::string& flash) {
        std::vector<std::string> args = {FWSIM_BIN, "--flash", flash};
        args.insert(args.end(), update.begin(), update.end());
        return RunProgram(args, dir.path());
    };
    RunResult plain = run(dir / "plain.bin");
    ASSERT_EQ(plain.status, 0);
    WriteFileBytes(dir / "victim", "not ours\n");
    for (const char* kind : {"dir", "link", "fifo"}) {
        SCOPED_TRACE(kind);
        const std::string flash = dir / (std::string(kind) + ".bin");
        Plant(kind, flash + ".history", dir / "victim");
        RunResult r = run(flash);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, plain.out);
        EXPECT_EQ(r.err, "fwopx: the history " + flash + ".history could not be written: this update "
                  "is not recorded there\n");
        EXPECT_EQ(ReadFileBytes(dir / "victim"), "not ours\n");
    }
    // A second name of the file is refused too.
    const std::string flash = dir / "hard.bin";
    ASSERT_EQ(::link((dir / "victim").c_str(), (flash + ".history").c_str()), 0);
    RunResult r = run(flash);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("could not be written"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(dir / "victim"), "not ours\n");
}

// fwid's document: the drive's texts as it sent them (a quote and a
// backslash escaped), or null when nothing answered.
TEST(Json, FwidDocuments) {
    TempDir dir;
    RunResult r = RunProgram({FWSIM_BIN, "--id", "OP\"X\\,DVD-ROM,1.00", "--", "fwid", "--json"}, dir.path());
    EXPECT_EQ(r.status, 0);
    JsonDocument doc = Document(r);
    EXPECT_EQ(Text(doc, {"mode"}), "identify");
    EXPECT_EQ(Text(doc, {"drive", "identity", "vendor"}), "OP\"X\\");
    EXPECT_EQ(Text(doc, {"drive", "identity", "product"}), "DVD-ROM");
    EXPECT_EQ(Text(doc, {"drive", "attachment", "position"}), "master");
    EXPECT_EQ(Text(doc, {"output", "2"}), "vendor:      OP\"X\\   ");
    RunResult none = RunProgram({FWSIM_BIN, "--no-drive", "--", "fwid", "--json"}, dir.path());
    EXPECT_EQ(none.status, 1);
    JsonDocument missing = Document(none);
    EXPECT_EQ(At(missing, {"drive", "identity"})->type, JsonType::kNull);
    EXPECT_NE(none.err.find("no drive answered"), std::string::npos);
}
