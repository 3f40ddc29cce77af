// SPDX-License-Identifier: MIT
// A freshly powered simulated drive at the default place (secondary
// channel, master), and its machine, for runs of fwopx and fwid in the
// test's own process.
#pragma once
#include <gtest/gtest.h>

#include "sim/fwsim.h"
#include "sim/sim_platform.h"

struct SimulatedDrive {
    SimOptions options;
    SimMachine machine;
    SimDrive drive;
    const Machine* value = nullptr;  // the machine a run is given
    SimulatedDrive() {
        SimDefaultOptions(&options, "OPXMEDIA");
        EXPECT_EQ(SimSetUp(&options, &machine, &drive), 0);
        value = SimMachineValue(&machine);
    }
    ~SimulatedDrive() { SimShutdown(&machine); }
    SimulatedDrive(const SimulatedDrive&) = delete;
    SimulatedDrive& operator=(const SimulatedDrive&) = delete;
    // Packets the drive has taken.
    uint32_t Packets() const { return drive.anyCount; }
};
