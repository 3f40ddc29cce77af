// SPDX-License-Identifier: MIT
// A simulated machine built from fwsim's own drive options, the machine the
// test's host (tests/sim/sim_host.h) acts on for the length of one test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/fwsim.h"
#include "sim/sim_platform.h"
#include "tests/sim/sim_host.h"

class SimTest : public ::testing::Test {
protected:
    void TearDown() override {
        SimShutdown(&machine_);
        simhost::Use(nullptr);
    }

    // The machine as `fwsim ARGS -- fwopx` would build it; 0 when it is ready.
    int Start(std::vector<std::string> args = {}) {
        args_ = args;
        args_.push_back("--");
        args_.push_back("fwopx");
        argv_.clear();
        for (std::string& a : args_) argv_.push_back(&a[0]);
        argv_.push_back(nullptr);
        SimDefaultOptions(&options_, "OPXMEDIA");
        if (ParseSimOptions(argv_.data(), &options_) != 0) return 1;
        if (SimSetUp(&options_, &machine_, &drive_) != 0) return 1;
        simhost::Use(SimMachineValue(&machine_));
        return 0;
    }

    // Program Change with the right key: download mode.
    void OpenDownload() {
        simhost::Exchange r = simhost::Packet(simhost::ProgramChange(), {'O', 'P', 'X', 'M', 'E', 'D', 'I', 'A'});
        ASSERT_EQ(r.status, 0x50);
    }
    simhost::Exchange Write(uint32_t address, const simhost::Bytes& chunk) {
        return simhost::Packet(simhost::WriteMicrocode(address, static_cast<uint32_t>(chunk.size())),
                               simhost::Block(address, chunk));
    }

    SimOptions options_;
    SimMachine machine_;
    SimDrive drive_;

private:
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};
