// SPDX-License-Identifier: MIT
// The simulated drive's commands: INQUIRY, REQUEST SENSE, TEST UNIT READY,
// unknown opcodes, DRQ block sizes, and the four microcode commands over its
// flash.
#include <cstring>

#include "platform/io_ports.h"
#include "tests/sim/sim_fixture.h"

using namespace simhost;

namespace {

// Each test starts a simulated drive with Start, sends it command packets through its ports with
// Packet, and compares the returned Exchange: the status, the bytes moved and the sizes of the
// data blocks. Status 0x50 stands for success and 0x51 for a refused command, whose reason the
// next RequestSenseNow reads and thereby clears, so the sense has to be fetched before another
// command. Writes need OpenDownload first; they land in drive_.staging and reach drive_.flash when
// Synchronize ends, which also closes download mode.
const Bytes kKey = {'O', 'P', 'X', 'M', 'E', 'D', 'I', 'A'};

// The caller must know that b holds at least from + n bytes, since nothing is checked here. The
// casts give the iterators the signed offset they take.
std::string Text(const Bytes& b, size_t from, size_t n) {
    return std::string(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

}  // namespace

using SimCommands = SimTest;

TEST_F(SimCommands, InquiryNamesTheDrive) {
    // These names are shorter than their fields, so the reply must pad them with blanks: vendor 8
    // bytes from 8, product 16 from 16, revision 4 from 32, which makes the 36 bytes of a standard
    // reply.
    ASSERT_EQ(Start({"--id", "ACME,DVD-RW X1,2.5"}), 0);
    Exchange r = Packet(Inquiry());
    EXPECT_EQ(r.status, 0x50);
    ASSERT_EQ(r.in.size(), 36u);
    EXPECT_EQ(r.in[0], 0x05);  // CD/DVD device
    EXPECT_EQ(r.in[1], 0x80);  // removable
    EXPECT_EQ(Text(r.in, 8, 8), "ACME    ");
    EXPECT_EQ(Text(r.in, 16, 16), "DVD-RW X1       ");
    EXPECT_EQ(Text(r.in, 32, 4), "2.5 ");
    EXPECT_EQ(r.blocks, std::vector<uint32_t>{36});
    EXPECT_EQ(r.reasons, std::vector<uint8_t>{0x02});  // IO: to the host
    // An allocation length below 36 cuts the reply short and is no error.
    EXPECT_EQ(Packet(Inquiry(20)).in.size(), 20u);

    // The vital product data pages: their list and the unit serial number
    // that marks the drive as fwsim's; any other page is refused.
    const struct {
        uint8_t page;
        // Page 0x00's data start with a zero byte, so that string is built with an explicit
        // length. From the bare literal it would come out empty, and the loop would expect a
        // refusal.
        std::string data;  // the page's bytes after its four of header, or empty: refused
    } pages[] = {{0x00, std::string("\x00\x80", 2)}, {0x80, "FWSIM-REHEARSAL"}, {0x83, ""}};
    for (const auto& p : pages) {
        Bytes vpd = Inquiry(255);
        // Bit 0 of byte 1 asks for a vital product data page, and byte 2 then names the page.
        vpd[1] = 0x01;
        vpd[2] = p.page;
        Exchange page = Packet(vpd);
        if (p.data.empty()) {
            EXPECT_EQ(page.status, 0x51) << int{p.page};
            continue;
        }
        EXPECT_EQ(page.status, 0x50) << int{p.page};
        // Byte 3 counts what follows the four header bytes: for page 0x80 the text has 15
        // characters, so byte 3 is 15 and the reply is 19 bytes.
        ASSERT_EQ(page.in.size(), 4 + p.data.size()) << int{p.page};
        EXPECT_EQ(page.in[1], p.page);
        EXPECT_EQ(page.in[3], p.data.size());
        EXPECT_EQ(Text(page.in, 4, p.data.size()), p.data);
    }
}

// TEST UNIT READY: an empty drive, as fwsim's is unless --disc, is not
// ready (02/3A/00, medium not present); with a disc in it, GOOD.
TEST_F(SimCommands, TestUnitReadyAnswersWhetherADiscIsIn) {
    const struct {
        std::vector<std::string> args;
        uint8_t status, key, asc;
    } cases[] = {{{}, 0x51, 0x02, 0x3A}, {{"--disc"}, 0x50, 0x00, 0x00}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        ASSERT_EQ(Start(c.args), 0);
        Exchange ready = Packet(Bytes(12, 0));
        EXPECT_EQ(ready.status, c.status);
        EXPECT_TRUE(ready.blocks.empty());
        // Read in both cases: after a GOOD status the sense must be 00/00, with nothing left
        // pending.
        Sense sense = RequestSenseNow();
        EXPECT_EQ(sense.key, c.key);
        EXPECT_EQ(sense.asc, c.asc);
    }
}

TEST_F(SimCommands, UnknownOpcodeAndSenseReadOnce) {
    ASSERT_EQ(Start(), 0);
    Bytes read10(12, 0);
    read10[0] = 0x28;
    EXPECT_EQ(Packet(read10).status, 0x51);
    // The key sits in the upper four bits, so 5 reads as 0x50. It is looked at before REQUEST
    // SENSE, while the register still belongs to the refused command.
    EXPECT_EQ(PortRead8(kBase + 1), 0x50);  // sense key 5 in the Error register
    Exchange sense = Packet(RequestSense());
    ASSERT_EQ(sense.in.size(), 18u);  // fixed format, whatever the allocation
    EXPECT_EQ(sense.in[0], 0x70);
    EXPECT_EQ(sense.in[2], 0x05);
    // The additional length counts the bytes after byte 7: 18 - 8 = 10.
    EXPECT_EQ(sense.in[7], 10);
    EXPECT_EQ(sense.in[12], 0x20);
    EXPECT_EQ(sense.in[13], 0x00);
    // The first REQUEST SENSE used up the error, so the second reports no sense.
    Sense again = RequestSenseNow();
    EXPECT_EQ(again.key, 0);
    EXPECT_EQ(again.asc, 0);
}

// One transfer of 1072 bytes, a 48-byte header and 1024 of data, and the blocks it must be cut
// into. The same sizes are expected for the write and for the read back.
struct BlockCase {
    const char* block;  // --block, or null
    uint16_t limit;     // the host's Byte Count
    std::vector<uint32_t> sizes;
};

TEST_F(SimCommands, BlocksKeepToTheHostsLimitAndTheBlockOption) {
    // 214 blocks of 5 bytes make 1070, and a last one of 2 completes the 1072.
    std::vector<uint32_t> fives(214, 5);
    fives.push_back(2);
    // The smaller of the host's limit and --block rules: 4000 against 600 gives 600 and 472. An
    // odd host limit is rounded down, 1001 to 1000, but an odd --block such as 5 is kept as given.
    const BlockCase cases[] = {
        {nullptr, 2352, {1072}},
        {nullptr, 1000, {1000, 72}},
        {nullptr, 1001, {1000, 72}},  // a cut block is even
        {"512", 2352, {512, 512, 48}},
        {"4000", 600, {600, 472}},
        {"5", 2352, fives},
        {"0", 2352, {0, 1072}},  // one empty block, then the data
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.block ? c.block : "default");
        SCOPED_TRACE(c.limit);
        std::vector<std::string> args;
        if (c.block) args = {"--block", c.block};
        ASSERT_EQ(Start(args), 0);
        OpenDownload();
        Bytes chunk = Pattern(0x2000, 1024);
        Exchange w = Packet(WriteMicrocode(0x2000, 1024), Block(0x2000, chunk), c.limit);
        EXPECT_EQ(w.status, 0x50);
        EXPECT_EQ(w.blocks, c.sizes);
        EXPECT_EQ(w.out, 1072u);
        Exchange r = Packet(ReadMicrocode(0x2000, 1024), {}, c.limit);
        EXPECT_EQ(r.status, 0x50);
        EXPECT_EQ(r.blocks, c.sizes);
        ASSERT_EQ(r.in.size(), 1072u);
        EXPECT_EQ(Bytes(r.in.begin() + 48, r.in.end()), chunk);
        // Ends this case's drive before the next Start. The test framework calls TearDown once
        // more after the last case, so it has to bear a second call.
        TearDown();
    }
}

TEST_F(SimCommands, UpdateCommitsAtTheEndOfSynchronize) {
    ASSERT_EQ(Start({"--sync-time", "30"}), 0);
    OpenDownload();
    Bytes chunk = Pattern(0x1000, 1024);
    EXPECT_EQ(Write(0x1000, chunk).status, 0x50);
    // 0x20FF0 + 16 = 0x21000, so this short chunk fills the very last bytes of the flash.
    Bytes tail = Pattern(0x20FF0, 16);
    EXPECT_EQ(Write(0x20FF0, tail).status, 0x50);

    // Before Synchronize a read back already returns the staged bytes, behind a header the drive
    // makes itself.
    Exchange r = Packet(ReadMicrocode(0x1000, 1024));
    ASSERT_EQ(r.in.size(), 1072u);
    EXPECT_EQ(Bytes(r.in.begin() + 48, r.in.end()), chunk);
    EXPECT_EQ(Text(r.in, 0, 28), "OPXMEDIADVD-ROM OPX4DISC1.00");
    EXPECT_EQ(r.in[31], 0x1A);
    // Address and length, each four bytes with the high byte first: 0x00001000 and 0x00000400.
    EXPECT_EQ(Bytes(r.in.begin() + 32, r.in.begin() + 40), (Bytes{0, 0, 0x10, 0, 0, 0, 4, 0}));
    EXPECT_EQ(drive_.flash[0x1000], 0xFF);  // staged, not yet committed

    uint64_t start = Now();
    Exchange sync = Packet(Synchronize());
    EXPECT_EQ(sync.status, 0x50);
    EXPECT_GE(Now() - start, 30 * kSecond);
    EXPECT_LT(Now() - start, 31 * kSecond);
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), drive_.flash.begin() + 0x1000));
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), drive_.flash.begin() + 0x20FF0));
    // 0x1000 + 1024 = 0x1400 is the first byte past the chunk; what was not written stays erased.
    EXPECT_EQ(drive_.flash[0x1400], 0xFF);
    EXPECT_EQ(Text(Packet(Inquiry()).in, 32, 4), "1.10");  // the header's revision

    // The drive reset into its new firmware: the first command after the
    // INQUIRY meets the reset (06/29/00), once.
    EXPECT_EQ(Write(0x1000, chunk).status, 0x51);
    // This write and the next both end in 0x51, so only the sense tells the reset (06/29) from the
    // closed download mode (05/2C).
    Sense reset = RequestSenseNow();
    EXPECT_EQ(reset.key, 6);
    EXPECT_EQ(reset.asc, 0x29);
    EXPECT_EQ(reset.ascq, 0);
    // Download mode is over.
    EXPECT_EQ(Write(0x1000, chunk).status, 0x51);
    Sense s = RequestSenseNow();
    EXPECT_EQ(s.key, 5);
    EXPECT_EQ(s.asc, 0x2C);
    EXPECT_EQ(Packet(Synchronize()).status, 0x51);
}

TEST_F(SimCommands, ProgramChangeWantsTheKey) {
    ASSERT_EQ(Start({"--key", "SECRETKY"}), 0);
    Exchange wrong = Packet(ProgramChange(), kKey);
    EXPECT_EQ(wrong.status, 0x51);
    // The drive takes all eight bytes before it refuses them, so the host's transfer still
    // completes.
    EXPECT_EQ(wrong.out, 8u);
    Sense s = RequestSenseNow();
    EXPECT_EQ(s.key, 5);
    EXPECT_EQ(s.asc, 0x26);
    EXPECT_EQ(Write(0x1000, Pattern(0x1000, 1024)).status, 0x51);  // no download mode
    EXPECT_EQ(RequestSenseNow().asc, 0x2C);
    // The right key with one byte too many, announced in byte 8 of the command. The length itself
    // is refused, with 0x24 in place of the wrong key's 0x26.
    Bytes longer = ProgramChange();
    longer[8] = 9;
    EXPECT_EQ(Packet(longer, Bytes{'S', 'E', 'C', 'R', 'E', 'T', 'K', 'Y', 0}).status, 0x51);
    EXPECT_EQ(RequestSenseNow().asc, 0x24);
    // Earlier refusals do not lock the drive: the right key still opens download mode.
    EXPECT_EQ(Packet(ProgramChange(), Bytes{'S', 'E', 'C', 'R', 'E', 'T', 'K', 'Y'}).status, 0x50);
    EXPECT_TRUE(drive_.downloadMode);
}

// The command packet and the block's header each carry an address and a length, kept apart here so
// that a case can make them disagree.
struct HeaderCase {
    const char* what;
    uint32_t packetAddress, packetChunk;
    uint32_t headerAddress, headerChunk;
    std::string vendor, product;
    uint8_t asc;
};

TEST_F(SimCommands, WriteMicrocodeChecksPacketAndHeader) {
    // In the first four cases the header contradicts the packet or the drive, giving 0x26. In the
    // last two both agree but the request is out of range: 1026 is over 1024, and 0x20C01 + 1024 =
    // 0x21001 is one past the flash's end.
    const HeaderCase cases[] = {
        {"address", 0x1400, 1024, 0x1000, 1024, "OPXMEDIA", "DVD-ROM OPX4DISC", 0x26},
        {"length", 0x1000, 1024, 0x1000, 1000, "OPXMEDIA", "DVD-ROM OPX4DISC", 0x26},
        {"vendor", 0x1000, 1024, 0x1000, 1024, "OPXMEDIB", "DVD-ROM OPX4DISC", 0x26},
        {"product", 0x1000, 1024, 0x1000, 1024, "OPXMEDIA", "DVD-ROM OPX5DISC", 0x26},
        {"chunk over 1024", 0x1000, 1026, 0x1000, 1026, "OPXMEDIA", "DVD-ROM OPX4DISC", 0x24},
        {"beyond the flash", 0x20C01, 1024, 0x20C01, 1024, "OPXMEDIA", "DVD-ROM OPX4DISC", 0x21},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Start(), 0);
        OpenDownload();
        Bytes block = Block(c.headerAddress, Pattern(0, c.headerChunk), c.vendor, c.product);
        // The host must send as many bytes as the packet announces. For "length" the header says
        // 1000 and the packet 1024, so 24 zeros are added and the header's number is the sole
        // mismatch.
        block.resize(48 + c.packetChunk);
        Exchange r = Packet(WriteMicrocode(c.packetAddress, c.packetChunk), block);
        EXPECT_EQ(r.status, 0x51);
        Sense s = RequestSenseNow();
        EXPECT_EQ(s.key, 5);
        EXPECT_EQ(s.asc, c.asc);
        EXPECT_EQ(drive_.staging, drive_.flash);  // nothing stored
        TearDown();
    }
}

TEST_F(SimCommands, NewProgramChangeDropsWhatWasStaged) {
    ASSERT_EQ(Start(), 0);
    OpenDownload();
    EXPECT_EQ(Write(0x3000, Pattern(0x3000, 1024)).status, 0x50);
    // Opening download mode again discards the staged chunk, so the read finds the blank flash's
    // 0xFF.
    OpenDownload();
    Exchange r = Packet(ReadMicrocode(0x3000, 1024));
    EXPECT_EQ(Bytes(r.in.begin() + 48, r.in.end()), Bytes(1024, 0xFF));
}

TEST_F(SimCommands, CorruptInvertsOneReadBackByte) {
    // Addresses are hexadecimal with or without 0x, and the option may be repeated.
    ASSERT_EQ(Start({"--corrupt", "1234", "--corrupt", "0x1801"}), 0);
    OpenDownload();
    Bytes chunk = Pattern(0x1000, 1024);
    EXPECT_EQ(Write(0x1000, chunk).status, 0x50);
    Bytes want = chunk;
    // 0x1234 lies 0x234 bytes into the chunk at 0x1000.
    want[0x234] ^= 0xFF;
    Exchange r = Packet(ReadMicrocode(0x1000, 1024));
    EXPECT_EQ(Bytes(r.in.begin() + 48, r.in.end()), want);
    Exchange next = Packet(ReadMicrocode(0x1800, 2));
    // Nothing was written here, so both bytes are 0xFF in the drive; the one at 0x1801 is inverted
    // to 0x00 on its way out.
    EXPECT_EQ(Bytes(next.in.begin() + 48, next.in.end()), (Bytes{0xFF, 0x00}));
    EXPECT_EQ(drive_.staging[0x1234], chunk[0x234]);  // only the reply is touched
}
