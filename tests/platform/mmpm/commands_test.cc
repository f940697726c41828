// The amplifier-mixer's MCI messages and the mixer write operation: what each
// accepts, what it hands back, and the result code of every refusal.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "platform/mmpm/backend.h"
#include "platform/mmpm/os2mmpm.h"
#include "tests/platform/mmpm/fake_output.h"
#include "tests/platform/mmpm/mixer.h"

namespace {

using mmpm::testing::FakeOutput;
using mmpm_test::EventLog;
using mmpm_test::OpenMixer;
using mmpm_test::Session;
using mmpm_test::SetupBlock;

// The flag words and codes the audio driver sends as numbers.
static_assert((MCI_WAIT | MCI_OPEN_TYPE_ID | MCI_OPEN_SHAREABLE) == 0x3002);
// Querying a mixer setup and allocating buffers share the word 0x40002: these flag bits have a
// meaning only together with their message.
static_assert((MCI_WAIT | MCI_MIXSETUP_QUERYMODE) == 0x40002 && (MCI_WAIT | MCI_MIXSETUP_INIT) == 0x10002);
static_assert((MCI_WAIT | MCI_ALLOCATE_MEMORY) == 0x40002 && (MCI_WAIT | MCI_DEALLOCATE_MEMORY) == 0x80002);
static_assert(MCI_OPEN == 1 && MCI_CLOSE == 2 && MCI_STOP == 6 && MCI_BUFFER == 62 && MCI_MIXSETUP == 63);
static_assert(MCI_DEVTYPE_AUDIO_AMPMIX == 9 && MCI_DEVTYPE_WAVEFORM_AUDIO == 7 && MCI_WAVE_FORMAT_PCM == 1 &&
              MCI_PLAY == 4 && MIX_WRITE_COMPLETE == 2);

// Sends no parameter block, which MCI_CLOSE accepts, so the tests that end with it check that as
// well.
ULONG Close(USHORT id) { return mciSendCommand(id, MCI_CLOSE, MCI_WAIT, nullptr, 0); }

// Two devices may be open at once, each with its own stream in the back end. Closing them brings
// the stream count back to 0 and makes the identifier unknown, shown by the null back end name.
TEST(MciOpen, OpensTheAmplifierMixerByTypeIdAndGivesDistinctIds) {
  FakeOutput fake;
  USHORT first = 0, second = 0;
  ASSERT_EQ(OpenMixer(&first), MCIERR_SUCCESS);
  ASSERT_EQ(OpenMixer(&second), MCIERR_SUCCESS);
  EXPECT_NE(first, 0);
  EXPECT_NE(second, 0);
  EXPECT_NE(first, second);
  EXPECT_STREQ(mmpm::DeviceBackendName(first), "fake");
  EXPECT_EQ(fake.counts().open_streams, 2);
  EXPECT_EQ(Close(first), MCIERR_SUCCESS);
  EXPECT_EQ(Close(second), MCIERR_SUCCESS);
  EXPECT_EQ(fake.counts().open_streams, 0);
  EXPECT_EQ(mmpm::DeviceBackendName(first), nullptr);
}

// The cases depart from a good open in one respect each, so the expected code belongs to that one
// fault.
TEST(MciOpen, Refusals) {
  FakeOutput fake;
  struct Case {
    const char* what;
    ULONG flags;
    USHORT type;
    USHORT index;
    bool null_block;
    ULONG expected;
  };
  // The accepted combination: the device is given by type number, not by name, and may be shared.
  constexpr ULONG kFlags = MCI_WAIT | MCI_OPEN_TYPE_ID | MCI_OPEN_SHAREABLE;
  const Case cases[] = {
      {"no parameter block", kFlags, MCI_DEVTYPE_AUDIO_AMPMIX, 0, true, MCIERR_MISSING_PARAMETER},
      {"opened by name", MCI_WAIT, MCI_DEVTYPE_AUDIO_AMPMIX, 0, false, MCIERR_INVALID_DEVICE_NAME},
      {"waveform device", kFlags, MCI_DEVTYPE_WAVEFORM_AUDIO, 0, false, MCIERR_INVALID_DEVICE_NAME},
      {"CD audio device", kFlags, 5, 0, false, MCIERR_INVALID_DEVICE_NAME},
      {"second amplifier-mixer", kFlags, MCI_DEVTYPE_AUDIO_AMPMIX, 1, false, MCIERR_INVALID_DEVICE_NAME},
      {"notification asked", kFlags | MCI_NOTIFY, MCI_DEVTYPE_AUDIO_AMPMIX, 0, false, MCIERR_INVALID_FLAG},
      {"unknown flag", kFlags | 0x80000000u, MCI_DEVTYPE_AUDIO_AMPMIX, 0, false, MCIERR_INVALID_FLAG},
  };
  for (const Case& c : cases) {
    MCI_AMP_OPEN_PARMS open{};
    // With the type-id flag, pszDeviceType carries a type and an index instead of a string. The
    // second case leaves that flag out and is refused.
    open.pszDeviceType = MciDeviceTypeId(c.type, c.index);
    EXPECT_EQ(mciSendCommand(0, MCI_OPEN, c.flags, c.null_block ? nullptr : &open, 0), c.expected) << c.what;
    // A refusal must leave the identifier at 0, which is not the number of an open device.
    EXPECT_EQ(open.usDeviceID, 0) << c.what;
  }
  // The refusals are decided before the back end is asked to open anything.
  EXPECT_EQ(fake.counts().opens, 0);

  // Now the request is good and the back end itself fails, which the client sees as a hardware
  // error.
  fake.fail_open = true;
  USHORT id = 0;
  EXPECT_EQ(OpenMixer(&id), MCIERR_HARDWARE);
}

TEST(MciCommands, UnknownMessagesAndDevices) {
  FakeOutput fake;
  MCI_GENERIC_PARMS generic{};
  // MCI_PLAY is a CD audio command: to no device it is refused as such.
  EXPECT_EQ(mciSendCommand(0, 4 /* play */, MCI_WAIT, &generic, 0), MCIERR_INVALID_DEVICE_ID);
  // An unknown message is reported as such even though device 0 is not valid either, so the
  // message is judged before the device.
  EXPECT_EQ(mciSendCommand(0, 0xFFFF, MCI_WAIT, &generic, 0), MCIERR_UNRECOGNIZED_COMMAND);

  // Keeps the number of a device that was open once; it must be refused like one that was never
  // given out.
  USHORT closed = 0;
  ASSERT_EQ(OpenMixer(&closed), MCIERR_SUCCESS);
  ASSERT_EQ(Close(closed), MCIERR_SUCCESS);
  // This block would be accepted by an open device, so the identifier is the only thing wrong with
  // the setup below.
  MCI_MIXSETUP_PARMS setup = SetupBlock(16, 44100, 2, EventLog::Record);
  // Left zeroed on purpose: an open device that is set up answers a count of 0 with
  // MCIERR_OUTOFRANGE, so the code expected below shows that the identifier is checked first.
  MCI_BUFFER_PARMS buffers{};
  for (USHORT id : {USHORT{0}, closed, USHORT{0xFFFF}}) {
    EXPECT_EQ(mciSendCommand(id, MCI_STOP, MCI_WAIT, &generic, 0), MCIERR_INVALID_DEVICE_ID) << id;
    EXPECT_EQ(mciSendCommand(id, MCI_CLOSE, MCI_WAIT, &generic, 0), MCIERR_INVALID_DEVICE_ID) << id;
    EXPECT_EQ(mciSendCommand(id, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_INIT, &setup, 0),
              MCIERR_INVALID_DEVICE_ID);
    EXPECT_EQ(mciSendCommand(id, MCI_BUFFER, MCI_WAIT | MCI_ALLOCATE_MEMORY, &buffers, 0),
              MCIERR_INVALID_DEVICE_ID);
  }

  // A new device does not take the identifier of one just closed.
  USHORT next = 0;
  ASSERT_EQ(OpenMixer(&next), MCIERR_SUCCESS);
  EXPECT_NE(next, closed);
  // Stop and close need no parameter block.
  EXPECT_EQ(mciSendCommand(next, MCI_STOP, MCI_WAIT, nullptr, 0), MCIERR_SUCCESS);
  // Notification is refused here as it is for MCI_OPEN, and the device stays open for the close
  // that follows.
  EXPECT_EQ(mciSendCommand(next, MCI_STOP, MCI_WAIT | MCI_NOTIFY, nullptr, 0), MCIERR_INVALID_FLAG);
  EXPECT_EQ(Close(next), MCIERR_SUCCESS);
}

// A format other than 16-bit 44100 Hz stereo is used, so the values read back from the fake must
// have come from this block.
TEST(MciMixSetup, InitReturnsTheMixHandleAndWriteOperation) {
  FakeOutput fake;
  USHORT id = 0;
  ASSERT_EQ(OpenMixer(&id), MCIERR_SUCCESS);
  MCI_MIXSETUP_PARMS setup = SetupBlock(8, 22050, 1, EventLog::Record);
  EXPECT_EQ(mciSendCommand(id, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_QUERYMODE, &setup, 0), MCIERR_SUCCESS);
  EXPECT_EQ(setup.ulMixHandle, 0u);  // a query sets nothing up
  EXPECT_EQ(setup.pmixWrite, nullptr);
  EXPECT_EQ(fake.counts().setups, 0);

  // The same block goes from query to init, so the handle and write operation appear only through
  // the init.
  ASSERT_EQ(mciSendCommand(id, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_INIT, &setup, 0), MCIERR_SUCCESS);
  EXPECT_NE(setup.ulMixHandle, 0u);
  EXPECT_NE(setup.pmixWrite, nullptr);
  EXPECT_EQ(setup.pmixRead, nullptr);
  EXPECT_GT(setup.ulBufferSize, 0u);
  EXPECT_EQ(setup.ulNumBuffers, 2u);
  // The format has to reach the back end unchanged.
  EXPECT_EQ(fake.format().bits_per_sample, 8u);
  EXPECT_EQ(fake.format().samples_per_sec, 22050u);
  EXPECT_EQ(fake.format().channels, 1u);

  // Another device's handle differs, and a closed device's handle writes nothing.
  USHORT other = 0;
  ASSERT_EQ(OpenMixer(&other), MCIERR_SUCCESS);
  MCI_MIXSETUP_PARMS other_setup = SetupBlock(16, 44100, 2, EventLog::Record);
  ASSERT_EQ(mciSendCommand(other, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_INIT, &other_setup, 0),
            MCIERR_SUCCESS);
  EXPECT_NE(other_setup.ulMixHandle, setup.ulMixHandle);
  ASSERT_EQ(Close(id), MCIERR_SUCCESS);
  // The descriptor is empty and would be refused on its own. Getting the device code instead shows
  // that the handle is looked up before the descriptors.
  MCI_MIX_BUFFER stray{};
  // The write operation is a plain function pointer that the client may still hold after the
  // close, so it must find the device by handle and refuse a stale one. It returns LONG, hence the
  // casts of the unsigned codes.
  EXPECT_EQ(setup.pmixWrite(setup.ulMixHandle, &stray, 1), static_cast<LONG>(MCIERR_INVALID_DEVICE_ID));
  EXPECT_EQ(setup.pmixWrite(0, &stray, 1), static_cast<LONG>(MCIERR_INVALID_DEVICE_ID));
  EXPECT_EQ(Close(other), MCIERR_SUCCESS);
}

TEST(MciMixSetup, Refusals) {
  FakeOutput fake;
  USHORT id = 0;
  ASSERT_EQ(OpenMixer(&id), MCIERR_SUCCESS);
  struct Case {
    const char* what;
    // Changes one field of a good block. The lambdas capture nothing, so they convert to this
    // plain function pointer.
    void (*spoil)(MCI_MIXSETUP_PARMS*);
    ULONG expected;
  };
  const Case cases[] = {
      {"ADPCM", [](MCI_MIXSETUP_PARMS* p) { p->ulFormatTag = 2; }, MCIERR_UNSUPP_FORMAT_TAG},
      {"24 bits", [](MCI_MIXSETUP_PARMS* p) { p->ulBitsPerSample = 24; }, MCIERR_UNSUPP_BITSPERSAMPLE},
      {"0 bits", [](MCI_MIXSETUP_PARMS* p) { p->ulBitsPerSample = 0; }, MCIERR_UNSUPP_BITSPERSAMPLE},
      {"no channels", [](MCI_MIXSETUP_PARMS* p) { p->ulChannels = 0; }, MCIERR_UNSUPP_CHANNELS},
      {"3 channels", [](MCI_MIXSETUP_PARMS* p) { p->ulChannels = 3; }, MCIERR_UNSUPP_CHANNELS},
      {"rate 0", [](MCI_MIXSETUP_PARMS* p) { p->ulSamplesPerSec = 0; }, MCIERR_UNSUPP_SAMPLESPERSEC},
      {"rate 999", [](MCI_MIXSETUP_PARMS* p) { p->ulSamplesPerSec = 999; }, MCIERR_UNSUPP_SAMPLESPERSEC},
      {"rate 192001", [](MCI_MIXSETUP_PARMS* p) { p->ulSamplesPerSec = 192001; },
       MCIERR_UNSUPP_SAMPLESPERSEC},
      {"huge rate", [](MCI_MIXSETUP_PARMS* p) { p->ulSamplesPerSec = 0xFFFFFFFFu; },
       MCIERR_UNSUPP_SAMPLESPERSEC},
      {"recording", [](MCI_MIXSETUP_PARMS* p) { p->ulFormatMode = 14; }, MCIERR_UNSUPP_FORMAT_MODE},
      {"not waveform", [](MCI_MIXSETUP_PARMS* p) { p->ulDeviceType = 9; }, MCIERR_UNSUPP_FORMAT_MODE},
  };
  for (const Case& c : cases) {
    // Query and init must agree: a format that init would refuse may not be reported as playable.
    for (ULONG mode : {MCI_MIXSETUP_QUERYMODE, MCI_MIXSETUP_INIT}) {
      // Built anew for each attempt, so the damage of one case does not carry over to the next.
      MCI_MIXSETUP_PARMS setup = SetupBlock(16, 44100, 2, EventLog::Record);
      c.spoil(&setup);
      EXPECT_EQ(mciSendCommand(id, MCI_MIXSETUP, MCI_WAIT | mode, &setup, 0), c.expected) << c.what;
      EXPECT_EQ(setup.ulMixHandle, 0u) << c.what;
    }
  }
  MCI_MIXSETUP_PARMS setup = SetupBlock(16, 44100, 2, EventLog::Record);
  // The message needs exactly one of query and init; neither and both are refused with different
  // codes.
  EXPECT_EQ(mciSendCommand(id, MCI_MIXSETUP, MCI_WAIT, &setup, 0), MCIERR_MISSING_FLAG);
  EXPECT_EQ(
      mciSendCommand(id, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_INIT | MCI_MIXSETUP_QUERYMODE, &setup, 0),
      MCIERR_FLAGS_NOT_COMPATIBLE);
  EXPECT_EQ(mciSendCommand(id, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_INIT, nullptr, 0),
            MCIERR_MISSING_PARAMETER);
  // Init needs an event routine to report to; without one it is refused although the format is
  // good.
  setup.pmixEvent = nullptr;
  EXPECT_EQ(mciSendCommand(id, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_INIT, &setup, 0),
            MCIERR_MISSING_PARAMETER);
  // Put back, or the calls below would be refused for the missing routine before they show the
  // back end's answer.
  setup.pmixEvent = EventLog::Record;

  // The back end's own refusals come through unchanged.
  fake.query_result = MCIERR_UNSUPP_SAMPLESPERSEC;
  EXPECT_EQ(mciSendCommand(id, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_QUERYMODE, &setup, 0),
            MCIERR_UNSUPP_SAMPLESPERSEC);
  // Init fails as well while only the query result is set, so it asks the back end about the
  // format before setting up.
  EXPECT_EQ(mciSendCommand(id, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_INIT, &setup, 0),
            MCIERR_UNSUPP_SAMPLESPERSEC);
  // The query has to pass again for the setup failure to be reached.
  fake.query_result = MCIERR_SUCCESS;
  fake.setup_result = MCIERR_HARDWARE;
  EXPECT_EQ(mciSendCommand(id, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_INIT, &setup, 0), MCIERR_HARDWARE);
  // This block has been through several failed inits, and none has left a handle in it.
  EXPECT_EQ(setup.ulMixHandle, 0u);
  EXPECT_EQ(Close(id), MCIERR_SUCCESS);
}

// Buffers start out silent, so a client that queues one before filling it makes no noise. Both
// sample widths are tried because their silence differs.
TEST(MciBuffer, AllocatesSilentDescriptorsForTheClient) {
  FakeOutput fake;
  for (ULONG bits : {8u, 16u}) {
    Session mixer(bits, 11025, 2, 3, 1000);
    // Collects the addresses; three entries at the end mean that no two descriptors share one.
    std::set<const void*> distinct;
    for (const MCI_MIX_BUFFER& buffer : mixer.list) {
      ASSERT_NE(buffer.pBuffer, nullptr);
      distinct.insert(buffer.pBuffer);
      EXPECT_EQ(buffer.ulStructLength, sizeof(MCI_MIX_BUFFER));
      EXPECT_EQ(buffer.ulBufferLength, 1000u);
      const auto* bytes = static_cast<const std::uint8_t*>(buffer.pBuffer);
      // 8-bit PCM is unsigned with its middle at 0x80, while 16-bit PCM is signed with its middle
      // at 0. Zeros in an 8-bit buffer would be full negative level.
      EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 1000),
                std::vector<std::uint8_t>(1000, bits == 8 ? 0x80 : 0))
          << bits;
    }
    EXPECT_EQ(distinct.size(), 3u);
    EXPECT_EQ(mixer.buffers.ulNumBuffers, 3u);
    // The back end is started with the client's buffer size as its period.
    EXPECT_EQ(fake.period_bytes(), 1000u);
    // Allocation alone queues nothing; only the write operation does.
    EXPECT_EQ(mixer.Queued(), 0u);
  }
}

TEST(MciBuffer, Refusals) {
  FakeOutput fake;
  USHORT id = 0;
  ASSERT_EQ(OpenMixer(&id), MCIERR_SUCCESS);
  // One entry more than the limit, so the case with too many buffers still points at enough
  // memory. The entries start zeroed, which the check after the loop relies on.
  std::vector<MCI_MIX_BUFFER> list(MCI_MIX_MAX_BUFFERS + 1);
  MCI_BUFFER_PARMS buffers{};
  buffers.ulNumBuffers = 2;
  buffers.ulBufferSize = 4096;
  buffers.pBufList = list.data();
  const ULONG allocate = MCI_WAIT | MCI_ALLOCATE_MEMORY;
  // Allocation needs the format from a MIXSETUP init, so the same block that succeeds further down
  // is refused here.
  EXPECT_EQ(mciSendCommand(id, MCI_BUFFER, allocate, &buffers, 0), MCIERR_DEVICE_NOT_READY);

  MCI_MIXSETUP_PARMS setup = SetupBlock(16, 44100, 2, EventLog::Record);
  ASSERT_EQ(mciSendCommand(id, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_INIT, &setup, 0), MCIERR_SUCCESS);
  // Run with 16-bit stereo set up, where a frame is 4 bytes; the size of 3 is therefore less than
  // one frame.
  struct Case {
    const char* what;
    ULONG count;
    ULONG size;
    bool null_list;
    ULONG expected;
  };
  const Case cases[] = {
      {"no buffers", 0, 4096, false, MCIERR_OUTOFRANGE},
      {"too many buffers", MCI_MIX_MAX_BUFFERS + 1, 4096, false, MCIERR_OUTOFRANGE},
      {"empty buffers", 2, 0, false, MCIERR_OUTOFRANGE},
      {"less than a frame", 2, 3, false, MCIERR_OUTOFRANGE},
      {"huge buffers", 2, MCI_MIX_MAX_BUFFER_SIZE + 1, false, MCIERR_OUTOFRANGE},
      {"no descriptor list", 2, 4096, true, MCIERR_MISSING_PARAMETER},
  };
  for (const Case& c : cases) {
    MCI_BUFFER_PARMS parms{};
    parms.ulNumBuffers = c.count;
    parms.ulBufferSize = c.size;
    parms.pBufList = c.null_list ? nullptr : list.data();
    EXPECT_EQ(mciSendCommand(id, MCI_BUFFER, allocate, &parms, 0), c.expected) << c.what;
  }
  // None of the refused allocations may have written to the client's list.
  EXPECT_EQ(list[0].pBuffer, nullptr);
  EXPECT_EQ(mciSendCommand(id, MCI_BUFFER, MCI_WAIT, &buffers, 0), MCIERR_MISSING_FLAG);
  EXPECT_EQ(mciSendCommand(id, MCI_BUFFER, allocate | MCI_DEALLOCATE_MEMORY, &buffers, 0),
            MCIERR_FLAGS_NOT_COMPATIBLE);
  EXPECT_EQ(mciSendCommand(id, MCI_BUFFER, allocate, nullptr, 0), MCIERR_MISSING_PARAMETER);
  // There is nothing to free yet, since the allocations so far were refused.
  EXPECT_EQ(mciSendCommand(id, MCI_BUFFER, MCI_WAIT | MCI_DEALLOCATE_MEMORY, &buffers, 0),
            MCIERR_INVALID_BUFFER);
  // The back end refuses to start after the block has passed its checks. The same block succeeds
  // right after, so the failure must not leave the device holding buffers.
  fake.start_result = MCIERR_HARDWARE;
  EXPECT_EQ(mciSendCommand(id, MCI_BUFFER, allocate, &buffers, 0), MCIERR_HARDWARE);
  fake.start_result = MCIERR_SUCCESS;

  ASSERT_EQ(mciSendCommand(id, MCI_BUFFER, allocate, &buffers, 0), MCIERR_SUCCESS);
  // One set at a time, and no new format under it.
  EXPECT_EQ(mciSendCommand(id, MCI_BUFFER, allocate, &buffers, 0), MCIERR_DEVICE_LOCKED);
  EXPECT_EQ(mciSendCommand(id, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_INIT, &setup, 0), MCIERR_DEVICE_LOCKED);
  // Giving the buffers back lifts the lock, and the init refused a moment ago now succeeds.
  EXPECT_EQ(mciSendCommand(id, MCI_BUFFER, MCI_WAIT | MCI_DEALLOCATE_MEMORY, &buffers, 0), MCIERR_SUCCESS);
  EXPECT_EQ(mciSendCommand(id, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_INIT, &setup, 0), MCIERR_SUCCESS);
  EXPECT_EQ(Close(id), MCIERR_SUCCESS);
}

TEST(MciBuffer, FreesWhatItAllocatedWhateverTheBlockSaysLater) {
  // A system short of memory hands back fewer buffers and null addresses; the
  // client sees that, and deallocation still frees the real ones (LeakSanitizer
  // would report them otherwise).
  FakeOutput fake;
  // Alters the client's block as part of the allocation: the count drops from 2 to 1 and the
  // second address is lost. The device must therefore keep its own record of what to free.
  fake.spoil_allocation = [](MCI_BUFFER_PARMS* parms) {
    parms->ulNumBuffers = 1;
    static_cast<MCI_MIX_BUFFER*>(parms->pBufList)[1].pBuffer = nullptr;
  };
  Session mixer(16, 44100, 2, 2, 4096);
  EXPECT_EQ(mixer.buffers.ulNumBuffers, 1u);
  EXPECT_EQ(mixer.list[1].pBuffer, nullptr);
  EXPECT_NE(mixer.list[0].pBuffer, nullptr);
  // A descriptor with a null address does not lie in the device's buffers and is refused on
  // writing.
  MCI_MIX_BUFFER forged = mixer.list[1];
  EXPECT_EQ(mixer.setup.pmixWrite(mixer.setup.ulMixHandle, &forged, 1),
            static_cast<LONG>(MCIERR_INVALID_BUFFER));
}

// A descriptor must lie wholly inside one of the device's own buffers and hold whole frames, here
// 4 bytes each. One bad descriptor refuses the whole call.
TEST(MixWrite, RefusesDescriptorsOutsideTheDevicesBuffers) {
  FakeOutput fake;
  fake.Hold();
  Session mixer(16, 44100, 2, 2, 4096);
  // As a byte pointer, so that the cases can step by bytes from the start of the first buffer.
  auto* first = static_cast<std::uint8_t*>(mixer.list[0].pBuffer);
  // As long as a real buffer, so only its address is wrong.
  std::uint8_t elsewhere[4096] = {};
  // Lengths other than 4094 are whole frames, so those cases fail on position alone: 4100 bytes
  // from the start and 8 bytes from 4092 both end 4 bytes past the 4096.
  struct Case {
    const char* what;
    void* data;
    ULONG length;
  };
  const Case cases[] = {
      {"client memory", elsewhere, 4096},     {"past the end", first, 4100},
      {"tail past the end", first + 4092, 8}, {"partial frame", first, 4094},
      {"before the start", first - 4, 4},
  };
  for (const Case& c : cases) {
    // A bad descriptor after a good one: nothing of the call is queued.
    MCI_MIX_BUFFER pair[2] = {mixer.list[1], {}};
    pair[1].pBuffer = c.data;
    pair[1].ulBufferLength = c.length;
    EXPECT_EQ(mixer.setup.pmixWrite(mixer.setup.ulMixHandle, pair, 2),
              static_cast<LONG>(MCIERR_INVALID_BUFFER))
        << c.what;
  }
  EXPECT_EQ(mixer.Queued(), 0u);
  EXPECT_EQ(mixer.setup.pmixWrite(mixer.setup.ulMixHandle, nullptr, 1),
            static_cast<LONG>(MCIERR_MISSING_PARAMETER));
  // The list has only two entries, so the count must be refused before the descriptors are read.
  EXPECT_EQ(mixer.setup.pmixWrite(mixer.setup.ulMixHandle, mixer.list.data(), MCI_MIX_MAX_BUFFERS + 1),
            static_cast<LONG>(MCIERR_OUTOFRANGE));
  // Writing nothing is a success, not an error, and leaves the queue as it was.
  EXPECT_EQ(mixer.setup.pmixWrite(mixer.setup.ulMixHandle, mixer.list.data(), 0),
            static_cast<LONG>(MCIERR_SUCCESS));
  EXPECT_EQ(mixer.Queued(), 0u);

  // A part of a buffer, in whole frames, is fine.
  MCI_MIX_BUFFER part = mixer.list[0];
  // 1024 + 3072 = 4096, so the part ends exactly at the end of the buffer, and 3072 bytes are 768
  // whole frames.
  part.pBuffer = first + 1024;
  part.ulBufferLength = 3072;
  EXPECT_EQ(mixer.setup.pmixWrite(mixer.setup.ulMixHandle, &part, 1), static_cast<LONG>(MCIERR_SUCCESS));
  // An ASSERT, because the next line indexes the first write.
  ASSERT_TRUE(fake.WaitForWrites(1));
  // Only the given part is written, not the whole buffer of 4096 bytes.
  EXPECT_EQ(fake.Writes()[0].size(), 3072u);
  fake.Release(-1);
}

}  // namespace
