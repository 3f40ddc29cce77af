// SPDX-License-Identifier: MIT
// fwid in the test's own process, against a simulated drive whose
// identification holds bytes no drive option can give it.
#include "driver/fwid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/count_platform.h"
#include "tests/driver/simulated_drive.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Control codes, DEL and bytes above 0x7F show as '.', so that a drive
// cannot send the terminal anything but text; blank and '~', the ends of
// printable ASCII, show as they are.
TEST(Fwid, BytesOutsidePrintableAsciiShowAsDots) {
    SimulatedDrive drive;
    std::memcpy(drive.drive.identity.vendor, "\x07OPX\x1B[2J", 8);
    std::memcpy(drive.drive.identity.product, " ~\x7F\x80\xFF\x1F\x01\x00 DVD-ROM", 16);
    std::memcpy(drive.drive.identity.revision, "1\x00\x0A\x0D", 4);
    char program[] = "fwid";
    char* argv[] = {program, nullptr};
    CaptureStdout();
    int status = FwidMain(argv, drive.value);
    std::string out = GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out,
              "Inquiry success\n"
              "device type: 05\n"
              "vendor:      .OPX.[2J\n"
              "product:      ~...... DVD-ROM\n"
              "revision:    1...\n");
}

// Two machines stacked: the counting machine around the simulated one.  A
// run on it sees the drive exactly as a run on the simulated machine alone
// does, and every register access and clock reading goes through the
// counting one on its way; the pass-through is the inner machine's, which
// no port access reaches.
TEST(Fwid, TheCountingMachineWrapsTheSimulatedOne) {
    struct Row {
        const char* device;   // --device, or null: the IDE channel
        bool portsCounted;
    };
    for (const Row& row : {Row{nullptr, true}, Row{"/dev/sg0", false}}) {
        SCOPED_TRACE(row.device != nullptr ? row.device : "IDE channel");
        // A run takes its options out of argv: each run has its own.
        auto run = [&row](const Machine* machine, std::string* out) {
            std::vector<std::string> args = {"fwid"};
            if (row.device != nullptr) args.insert(args.end(), {"--device", row.device});
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            CaptureStdout();
            int status = FwidMain(argv.data(), machine);
            *out = GetCapturedStdout();
            return status;
        };

        SimulatedDrive alone;
        std::string aloneOut;
        int aloneStatus = run(alone.value, &aloneOut);

        SimulatedDrive inner;
        CountingMachine counting;
        const Machine* stacked =
            CountingMachineValue(&counting, inner.value, inner.machine.channel.base, nullptr);
        std::string stackedOut;
        int stackedStatus = run(stacked, &stackedOut);

        EXPECT_EQ(stackedStatus, 0);
        EXPECT_EQ(stackedStatus, aloneStatus);
        EXPECT_EQ(stackedOut, aloneOut);
        EXPECT_EQ(inner.Packets(), alone.Packets());
        EXPECT_GT(inner.Packets(), 0u);
        if (row.portsCounted) {
            EXPECT_EQ(counting.counts.packets, inner.Packets());
            EXPECT_GT(counting.counts.dataWords, 0u);
            EXPECT_GT(counting.counts.timeOfDay, 0u);
        } else {
            EXPECT_EQ(counting.counts.packets, 0u);
            EXPECT_EQ(counting.counts.dataWords + counting.counts.otherAccesses, 0u);
        }
    }
}
