/*
 * Drives one serial device for the component. The property setters keep the line settings in
 * fields and re-apply them through ApplyPortSettings while the port is open. OpenPort opens the
 * device and enables a timer whose ticks run PollWindowProc, and ClosePort disables it. The poll
 * hands queued bytes to OnReceiveData or, with a PacketSize set, cuts them into packets for
 * OnReceivePacket, dropping or passing a partial one after PacketTimeout. PutDataTimed and
 * FetchData are blocking transfers; FetchData pauses the poll through TPollPause so the two never
 * read the same bytes, and a lost device stops the poll and raises OnLineLost.
 */
#include "app/CPDrv.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "toolkit/core/clock.h"
#include "toolkit/sys/event_loop.h"

namespace {

// Bounds that SetInBufSize and SetOutBufSize clamp to; kMaxBufSize also caps PacketSize, so the
// read buffer never exceeds 8192 bytes.
constexpr uint32_t kMinBufSize = 128;
constexpr uint32_t kMaxBufSize = 8192;
// One poll reads what is queued in buffer-sized pieces, at most this many:
// at 50 ms and a 4096-byte buffer a single read per tick would take only
// about seven times the instrument's line rate, and a real line has no back
// pressure, so a faster stream would overflow the driver's queue.
constexpr int kMaxReadsPerPoll = 16;

using Clock = std::chrono::steady_clock;

// Whole milliseconds elapsed on the monotonic clock, used by the time-outs of the synchronous
// transfers.
int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

// The table follows the TBaudRate order with brCustom first as 0, so br9600 (index 7) gives 9600;
// an index outside the table also gives 0.
uint32_t BaudValueOf(TBaudRate rate) {
  static constexpr uint32_t kRates[] = {0,     110,   300,   600,   1200,   2400,   4800,  9600,
                                        14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
  const int i = int(rate);
  return i >= 0 && i < int(std::size(kRates)) ? kRates[i] : 0;
}

// Ten line bits per byte, rounded to the nearest millisecond: 100 bytes at 9600 bit/s take 100 /
// 960 * 1000, about 104 ms. A rate below 10 gives 0 instead of dividing by a near-zero byte rate.
uint32_t PacketTransitMs(int size, uint32_t rate) {
  if (rate < 10 || size <= 0) return 0;
  return uint32_t(std::lround(double(size) / (double(rate) / 10.0) * 1000.0));
}

// The timer is created disabled and is enabled only by OpenPort; its handler runs PollWindowProc
// on the program's thread.
TCommPortDriver::TCommPortDriver(TComponent* owner) : TComponent(owner) {
  // Sizes the read buffer from the default InBufSize, so a poll has room before any setter runs.
  ReallocateReadBuffer();
  poll_timer_ = std::make_unique<TTimer>(nullptr);
  poll_timer_->SetEnabled(false);
  poll_timer_->SetInterval(polling_delay_);
  poll_timer_->OnTimer = [this](TComponent*) { PollWindowProc(); };
}

TCommPortDriver::~TCommPortDriver() { ClosePort(); }

// While loading, SetPacketTimeout stores its value unchecked because PollingDelay may be read
// after it; calling it again here corrects the value against the loaded delay.
void TCommPortDriver::FinishLoading() {
  TComponent::FinishLoading();
  SetPacketTimeout(packet_timeout_);
}

// Builds the published-property description once. Each enumeration's names must stay in the order
// of its C++ enum, since the stored ordinal indexes them. Each WithDefault must match the member
// initialiser so that unchanged settings are left out of a form.
const TClassInfo& TCommPortDriver::StaticClassInfo() {
  static const TTypeInfo port_number = TTypeInfo::Enumeration(
      "TPortNumber", {"pnCustom", "pnCOM1", "pnCOM2", "pnCOM3", "pnCOM4", "pnCOM5", "pnCOM6", "pnCOM7", "pnCOM8",
                      "pnCOM9", "pnCOM10", "pnCOM11", "pnCOM12", "pnCOM13", "pnCOM14", "pnCOM15", "pnCOM16"});
  static const TTypeInfo baud_rate = TTypeInfo::Enumeration(
      "TBaudRate", {"brCustom", "br110", "br300", "br600", "br1200", "br2400", "br4800", "br9600", "br14400",
                    "br19200", "br38400", "br56000", "br57600", "br115200", "br128000", "br256000"});
  static const TTypeInfo data_bits = TTypeInfo::Enumeration("TDataBits", {"db5BITS", "db6BITS", "db7BITS", "db8BITS"});
  static const TTypeInfo stop_bits = TTypeInfo::Enumeration("TStopBits", {"sb1BITS", "sb1HALFBITS", "sb2BITS"});
  static const TTypeInfo parity = TTypeInfo::Enumeration("TParity", {"ptNONE", "ptODD", "ptEVEN", "ptMARK", "ptSPACE"});
  static const TTypeInfo hw_flow = TTypeInfo::Enumeration("THwFlowControl", {"hfNONE", "hfNONERTSON", "hfRTSCTS"});
  static const TTypeInfo sw_flow = TTypeInfo::Enumeration("TSwFlowControl", {"sfNONE", "sfXONXOFF"});
  static const TTypeInfo packet_mode = TTypeInfo::Enumeration("TPacketMode", {"pmDiscard", "pmPass"});
  static const TTypeInfo small_int = TTypeInfo::Ordinal("SmallInt", tkInteger, INT16_MIN, INT16_MAX);
  static const TTypeInfo word = TTypeInfo::Ordinal("Word", tkInteger, 0, UINT16_MAX);
  static const TTypeInfo receive_data = TTypeInfo::Simple("TReceiveDataEvent", tkMethod);
  static const TTypeInfo receive_packet = TTypeInfo::Simple("TReceivePacketEvent", tkMethod);
  static const TClassInfo info(
      kClassOf<TCommPortDriver>, "TCommPortDriver", &TComponent::StaticClassInfo(),
      [](TPublisher<TCommPortDriver>& p) {
        using T = TCommPortDriver;
        p.Ordinal("Port", port_number, &T::Port, &T::SetPort).WithDefault(pnCOM2);
        // PortName is stored only for pnCustom, because any other Port rebuilds the name in
        // SetPort; likewise BaudRateValue below is stored only for brCustom.
        p.String("PortName", &T::PortName, &T::SetPortName).StoredWhen([](const TPersistent& o) {
          return static_cast<const T&>(o).Port() == pnCustom;
        });
        p.Ordinal("BaudRate", baud_rate, &T::BaudRate, &T::SetBaudRate).WithDefault(br9600);
        p.Ordinal("BaudRateValue", TypeInfoCardinal(), &T::BaudRateValue, &T::SetBaudRateValue)
            .WithDefault(9600)
            .StoredWhen([](const TPersistent& o) { return static_cast<const T&>(o).BaudRate() == brCustom; });
        p.Ordinal("DataBits", data_bits, &T::DataBits, &T::SetDataBits).WithDefault(db8BITS);
        p.Ordinal("StopBits", stop_bits, &T::StopBits, &T::SetStopBits).WithDefault(sb1BITS);
        p.Ordinal("Parity", parity, &T::Parity, &T::SetParity).WithDefault(ptNONE);
        p.Ordinal("HwFlow", hw_flow, &T::HwFlow, &T::SetHwFlow).WithDefault(hfNONERTSON);
        p.Ordinal("SwFlow", sw_flow, &T::SwFlow, &T::SetSwFlow).WithDefault(sfNONE);
        p.Ordinal("InBufSize", TypeInfoCardinal(), &T::InBufSize, &T::SetInBufSize).WithDefault(2048);
        p.Ordinal("OutBufSize", TypeInfoCardinal(), &T::OutBufSize, &T::SetOutBufSize).WithDefault(2048);
        p.Ordinal("PacketSize", small_int, &T::PacketSize, &T::SetPacketSize).WithDefault(-1);
        p.Ordinal("PacketTimeout", TypeInfoInteger(), &T::PacketTimeout, &T::SetPacketTimeout).WithDefault(-1);
        p.Ordinal("PacketMode", packet_mode, &T::PacketMode, &T::SetPacketMode).WithDefault(pmDiscard);
        p.Ordinal("PollingDelay", word, &T::PollingDelay, &T::SetPollingDelay).WithDefault(50);
        p.Boolean("EnableDTROnOpen", &T::EnableDTROnOpen, &T::SetEnableDTROnOpen).WithDefault(1);
        p.Ordinal("OutputTimeout", word, &T::OutputTimeout, &T::SetOutputTimeout).WithDefault(500);
        p.Ordinal("InputTimeout", TypeInfoCardinal(), &T::InputTimeout, &T::SetInputTimeout).WithDefault(200);
        p.Boolean("CheckLineStatus", &T::CheckLineStatus, &T::SetCheckLineStatus).WithDefault(0);
        p.Event("OnReceiveData", receive_data, &T::OnReceiveData);
        p.Event("OnReceivePacket", receive_packet, &T::OnReceivePacket);
      });
  return info;
}

// The enum ordinal is the COM number, so pnCOM3 gives the name \\.\COM3; pnCustom keeps the
// current name.
void TCommPortDriver::SetPort(TPortNumber value) {
  if (IsPortOpen()) return;
  port_ = value;
  if (value != pnCustom) port_name_ = "\\\\.\\COM" + std::to_string(int(value));
}

// Any explicit name makes the port custom, so Port and PortName do not disagree.
void TCommPortDriver::SetPortName(const AnsiString& value) {
  if (IsPortOpen()) return;
  port_name_ = value;
  port_ = pnCustom;
}

// brCustom leaves BaudRateValue as it is, so switching to custom keeps the current rate.
void TCommPortDriver::SetBaudRate(TBaudRate value) {
  baud_rate_ = value;
  if (value != brCustom) baud_rate_value_ = BaudValueOf(value);
  ReapplyWhenOpen();
}

void TCommPortDriver::SetBaudRateValue(uint32_t value) {
  baud_rate_ = brCustom;
  baud_rate_value_ = value;
  ReapplyWhenOpen();
}

void TCommPortDriver::SetDataBits(TDataBits value) {
  data_bits_ = value;
  ReapplyWhenOpen();
}
void TCommPortDriver::SetStopBits(TStopBits value) {
  stop_bits_ = value;
  ReapplyWhenOpen();
}
void TCommPortDriver::SetParity(TParity value) {
  parity_ = value;
  ReapplyWhenOpen();
}
void TCommPortDriver::SetHwFlow(THwFlowControl value) {
  hw_flow_ = value;
  ReapplyWhenOpen();
}
void TCommPortDriver::SetSwFlow(TSwFlowControl value) {
  sw_flow_ = value;
  ReapplyWhenOpen();
}

// For example, 50 becomes 128 and 10000 becomes 8192. Re-setting PacketSize then reallocates the
// buffer for the larger of the two sizes.
void TCommPortDriver::SetInBufSize(uint32_t value) {
  if (IsPortOpen()) return;
  in_buf_size_ = std::clamp(value, kMinBufSize, kMaxBufSize);
  ReallocateReadBuffer();
  SetPacketSize(packet_size_);
}

void TCommPortDriver::SetOutBufSize(uint32_t value) {
  if (IsPortOpen()) return;
  out_buf_size_ = std::clamp(value, kMinBufSize, kMaxBufSize);
}

// Values above 8192 leave the old size in place rather than being clamped.
void TCommPortDriver::SetPacketSize(int16_t value) {
  if (value <= 0) value = -1;
  // A packet must fit the read buffer, which is at most 8192 bytes.
  if (value > int16_t(kMaxBufSize)) return;
  packet_size_ = value;
  ReallocateReadBuffer();
}

// While the component is loading the value is kept raw; FinishLoading calls here again to correct
// it.
void TCommPortDriver::SetPacketTimeout(int32_t value) {
  if (ComponentState().Contains(csLoading)) {
    packet_timeout_ = value;
    return;
  }
  if (value < 1) {
    value = -1;
  } else if (value < polling_delay_) {
    value = polling_delay_ + polling_delay_ * 40 / 100;
  }
  packet_timeout_ = value;
}

// Values below 5 become 5. The packet time-out is re-checked because a longer delay can leave it
// below the new delay.
void TCommPortDriver::SetPollingDelay(uint16_t value) {
  value = std::max<uint16_t>(value, 5);
  if (value != polling_delay_) {
    polling_delay_ = value;
    poll_timer_->SetInterval(value);  // restarts the period while it runs
  }
  SetPacketTimeout(packet_timeout_);
}

// The buffer holds the larger of InBufSize and a positive PacketSize, so 2048 and 4000 give 4000.
// It is replaced, and zeroed, only when the size changes.
void TCommPortDriver::ReallocateReadBuffer() {
  const size_t size = std::max<size_t>(in_buf_size_, packet_size_ > 0 ? size_t(packet_size_) : 0);
  if (read_buffer_.size() != size) read_buffer_.assign(size, 0);
}

void TCommPortDriver::ReapplyWhenOpen() {
  if (IsPortOpen()) ApplyPortSettings();
}

// refused_device_ is cleared first so that RefusedDevice reports only this attempt. An empty
// result from PortDevice means the name maps to no device, and the call fails before trying to
// open anything.
bool TCommPortDriver::OpenPort() {
  if (IsPortOpen()) return true;
  refused_device_.clear();
  const std::string device = PortDevice(port_name_);
  if (device.empty()) return false;
  if (!device_.Open(device)) {
    if (device_.Refused()) refused_device_ = device;
    return false;
  }
  // A device whose settings cannot be applied is closed again, so a failed open does not leave the
  // device open.
  if (!ApplyPortSettings()) {
    device_.Close();
    return false;
  }
  // Resets the partial-packet tick and the lost-line flag so a reopened port polls afresh.
  packet_start_ = -1;
  line_lost_ = false;
  poll_timer_->SetInterval(polling_delay_);
  poll_timer_->SetEnabled(true);
  return true;
}

// The timer is stopped before the device closes, so no poll starts on it. line_lost_ keeps its
// value until the next OpenPort.
void TCommPortDriver::ClosePort() {
  if (!IsPortOpen()) return;
  poll_timer_->SetEnabled(false);
  device_.Close();
}

// Only the fields set here differ from a default TDeviceControlBlock. The parity and stop-bit
// ordinals map onto the block directly, and data bits are offset by five, so db8BITS (3) gives a
// ByteSize of 8.
TDeviceControlBlock TCommPortDriver::BuildDeviceControlBlock() const {
  TDeviceControlBlock dcb;
  dcb.DCBlength = 28;
  dcb.BaudRate = baud_rate_value_;
  dcb.fBinary = true;
  dcb.fDtrControl = enable_dtr_on_open_ ? 1 : 0;
  if (hw_flow_ == hfNONERTSON) {
    dcb.fRtsControl = 1;
  } else if (hw_flow_ == hfRTSCTS) {
    dcb.fOutxCtsFlow = true;
    dcb.fRtsControl = 2;
  }
  if (sw_flow_ == sfXONXOFF) {
    dcb.fOutX = true;
    dcb.fInX = true;
  }
  // The platform's rule for its NT family (which this system stands in for):
  // the limits are a quarter of the input buffer, at most 4096.
  const uint32_t limit = std::min<uint32_t>(in_buf_size_ / 4, 4096);
  // With the default InBufSize of 2048 both limits are 512; the 8192 maximum gives 2048.
  dcb.XonLim = uint16_t(limit);
  dcb.XoffLim = uint16_t(limit);
  dcb.ByteSize = uint8_t(5 + int(data_bits_));
  dcb.Parity = uint8_t(parity_);
  dcb.StopBits = uint8_t(stop_bits_);
  // 17 and 19 are the ASCII DC1 and DC3 codes, used as XON and XOFF.
  dcb.XonChar = 17;
  dcb.XoffChar = 19;
  return dcb;
}

// Purging after applying the block discards bytes received or queued under the old settings, and
// through PurgeBuffers it also forgets any pending partial packet.
bool TCommPortDriver::ApplyPortSettings() {
  if (!IsPortOpen()) return false;
  if (!device_.Apply(BuildDeviceControlBlock())) return false;
  if (!PurgeBuffers(true, true)) return false;
  // The queue sizes are the driver's own on Linux; there is nothing to request.
  return true;
}

// A partial packet is forgotten only when the purge succeeds, since only then are its bytes gone
// from the queue.
bool TCommPortDriver::PurgeBuffers(bool input, bool output) {
  if (!IsPortOpen()) return false;
  const bool ok = device_.Purge(input, output);
  if (ok) packet_start_ = -1;
  return ok;
}

// A driver error reads as 0 waiting bytes.
uint32_t TCommPortDriver::InQueueCount() const {
  if (!IsPortOpen()) return 65535;
  const long n = device_.InQueue();
  return n < 0 ? 0 : uint32_t(n);
}

// A failed query of the output queue reads as no room, which makes PutDataTimed wait rather than
// write.
uint16_t TCommPortDriver::OutQueueRoom() const {
  if (!IsPortOpen()) return 65535;
  const long queued = device_.OutQueue();
  return queued < 0 ? 0 : OutQueueRoomOf(out_buf_size_, queued);
}

// With OutBufSize 2048 and 500 bytes queued the room is 1548; with 3000 queued it is 0. The cap at
// 65535 keeps the 16-bit result from wrapping.
uint16_t OutQueueRoomOf(uint32_t out_buf_size, long queued) {
  // The driver may hold more than OutBufSize: the room is then none, not a
  // wrapped-around 16-bit number that would invite a flood of writes.
  if (queued < 0 || queued >= long(out_buf_size)) return 0;
  return uint16_t(std::min<long>(long(out_buf_size) - queued, 65535));
}

// A failed modem-status read gives 0, the same as no line being on.
int TCommPortDriver::GetLineBits() const {
  if (!IsPortOpen()) return 0;
  const int bits = device_.ModemBits();
  return bits < 0 ? 0 : bits;
}

// The time-out counts from the last byte written, not from the call, so with 500 ms every
// successful write restarts the 500 ms and a steady line does not time out mid-transfer.
uint32_t TCommPortDriver::PutDataTimed(const void* data, uint32_t count, uint32_t timeout_ms) {
  if (!IsPortOpen()) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t written = 0;
  auto last = Clock::now();
  while (written < count) {
    const uint16_t room = OutQueueRoom();
    bool wrote = false;
    if (room > 0) {
      // With CheckLineStatus set, the check runs before each write; if no modem status line is on,
      // the loop stops and returns what was written so far.
      if (check_line_status_ && GetLineBits() == 0) break;
      const long n = device_.Write(p + written, std::min<uint32_t>(count - written, room));
      if (n < 0) break;
      if (n > 0) {
        written += uint32_t(n);
        last = Clock::now();
        wrote = true;
      }
    }
    if (wrote) continue;
    // A negative time left ends the loop; exactly 0 still gets one more wait.
    const int64_t left = int64_t(timeout_ms) - MsSince(last);
    if (left < 0) break;
    // With no room, the descriptor gives nothing to wait on, so the loop sleeps 1 to 2 ms. With
    // room but nothing written, it waits up to a second, or the time left, for the device to
    // become writable.
    if (room == 0) {
      // The queue drains at the line's pace: nap a little instead of spinning.
      ::poll(nullptr, 0, int(std::clamp<int64_t>(left, 1, 2)));
    } else if (device_.WaitWritable(int(std::min<int64_t>(left, 1000))) < 0) {
      break;
    }
  }
  return written;
}

// The pause lasts until return on every path, so the timer's poll cannot take bytes meant for this
// read.
uint32_t TCommPortDriver::FetchData(void* buffer, uint32_t count) {
  if (!IsPortOpen()) return 0;
  auto* p = static_cast<uint8_t*>(buffer);
  uint32_t got = 0;
  TPollPause pause(*this);
  auto last = Clock::now();
  while (got < count) {
    const long queued = device_.InQueue();
    if (queued > 0) {
      // The read asks for no more than is queued, so it does not block past the time-out.
      const long n = device_.Read(p + got, std::min<uint32_t>(count - got, uint32_t(queued)));
      if (n < 0) break;
      if (n > 0) {
        got += uint32_t(n);
        last = Clock::now();
        continue;
      }
    }
    // As in PutDataTimed, the time-out runs from the last byte received. The extra millisecond
    // makes a wait with 0 ms left still sleep 1 ms; after that, left is negative and the loop
    // ends.
    const int64_t left = int64_t(input_timeout_) - MsSince(last);
    if (left < 0) break;
    if (device_.WaitReadable(int(std::min<int64_t>(left + 1, 1000))) < 0) break;
  }
  return got;
}

// The flag is set and the timer stopped before the handler runs, so the handler sees LineLost true
// and any later poll returns at once.
void TCommPortDriver::LoseLine() {
  line_lost_ = true;
  poll_timer_->SetEnabled(false);
  if (OnLineLost) OnLineLost(this);
}

// Returns at once when the port is closed, paused by a synchronous read, or after the line was
// lost, so ticks in those states do nothing.
void TCommPortDriver::PollWindowProc() {
  if (!IsPortOpen() || poll_pause_ > 0 || line_lost_) return;
  long queued = device_.InQueue();
  // A device that went away answers the queue's question with an error (a
  // hung-up terminal) or reports the hang-up with nothing queued; either way
  // no byte will come, and whoever waits for one must hear it now.
  if (queued < 0 || (queued == 0 && device_.HungUp())) {
    LoseLine();
    return;
  }
  // Without packets, bytes are delivered as they come: at most one buffer per read and
  // kMaxReadsPerPoll reads per tick. A zero-byte read ends the tick.
  if (packet_size_ <= 0) {
    for (int reads = 0; reads < kMaxReadsPerPoll && queued > 0; ++reads) {
      const long n = device_.Read(read_buffer_.data(), std::min<size_t>(size_t(queued), read_buffer_.size()));
      if (n < 0) {
        LoseLine();
        return;
      }
      if (n == 0) return;
      if (OnReceiveData) OnReceiveData(this, read_buffer_.data(), uint32_t(n));
      // The handler may have closed the port or started a synchronous read.
      if (!IsPortOpen() || poll_pause_ > 0) return;
      queued = device_.InQueue();
    }
    return;
  }
  // The packet time-out runs on the tick clock (GetTickCount64), unlike the synchronous transfers.
  const long size = packet_size_;
  const int64_t now = int64_t(GetTickCount64());
  // Every whole packet queued is read and delivered. After each one, the partial-packet start
  // moves forward by one packet's line time, since the remaining bytes arrived after those just
  // taken: 100-byte packets at 9600 bit/s move it by 104 ms. Emptying the queue clears the start.
  if (queued >= size) {
    while (queued >= size) {
      const long n = device_.Read(read_buffer_.data(), size_t(size));
      if (n < 0) LoseLine();
      if (n <= 0) return;
      if (OnReceivePacket) OnReceivePacket(this, read_buffer_.data(), uint32_t(n));
      if (!IsPortOpen() || poll_pause_ > 0) return;
      if (packet_start_ >= 0) packet_start_ += PacketTransitMs(int(size), baud_rate_value_);
      queued -= n;
      if (queued <= 0) packet_start_ = -1;
    }
    return;
  }
  // A partial packet older than PacketTimeout is read whole and then dropped, or passed to
  // OnReceivePacket in pmPass. Otherwise, the first tick that sees queued bytes with no start
  // records one. With PacketTimeout at -1, a partial packet waits for the rest with no limit.
  if (packet_timeout_ > 0 && packet_start_ >= 0 && now - packet_start_ > packet_timeout_) {
    const long n = queued > 0 ? device_.Read(read_buffer_.data(), size_t(queued)) : 0;
    packet_start_ = -1;
    if (n > 0 && packet_mode_ == pmPass && OnReceivePacket) OnReceivePacket(this, read_buffer_.data(), uint32_t(n));
  } else if (queued > 0 && packet_start_ < 0) {
    packet_start_ = now;
  }
}

// Registered as the unit loads, so that a stored form names them by class.
namespace {
// The constant sits in an unnamed namespace and is read nowhere in this file; it exists for the
// call that initialises it.
const bool kCpdrvClassesRegistered = RegisterClasses({&TCommPortDriver::StaticClassInfo()});
}  // namespace
