// SPDX-License-Identifier: MIT
// A freshly powered simulated drive at the default place (secondary
// channel, master), attached to the platform functions while it lives, for
// runs of fwopx and fwid in the test's own process.
#pragma once
#include <gtest/gtest.h>

#include "sim/fwsim.h"

struct SimulatedDrive {
    SimOptions options;
    SimMachine machine;
    SimDrive drive;
    SimulatedDrive() {
        SimDefaultOptions(&options, "OPXMEDIA");
        EXPECT_EQ(SimSetUp(&options, &machine, &drive), 0);
        SimAttach(&machine);
    }
    ~SimulatedDrive() {
        SimShutdown(&machine);
        SimAttach(nullptr);
    }
    SimulatedDrive(const SimulatedDrive&) = delete;
    SimulatedDrive& operator=(const SimulatedDrive&) = delete;
    // Packets the drive has taken.
    uint32_t Packets() const { return drive.anyCount; }
};
