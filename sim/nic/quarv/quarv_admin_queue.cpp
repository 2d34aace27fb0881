/*
 * Drives one admin-queue register set. AttachRing declares each ring's five registers with write
 * hooks: enabling a ring restarts it empty, a send-tail write sets a due time latency_ns ahead and
 * calls changed_, and a receive-tail write delivers waiting events. Once the owner's clock passes
 * Due, TakeCommands walks send descriptors from head_index to the tail, hands each to run_ and
 * writes the answer back in place. Post queues events that DeliverEvents copies into posted
 * receive slots. A ring's head is kept only in head_index, which the head register reports when
 * read.
 */
#include "sim/nic/quarv/quarv_admin_queue.h"

#include <algorithm>

#include "sim/nic/quarv/quarv_controller.h"

namespace sim {

// Each set lists its ten registers in QuarvQueueSet member order: send base high, base low,
// length, head and tail, then the same five for the receive ring.
const QuarvQueueSet kQuarvPfQueues = {
    {"PF_ATQBAH", 0x80100}, {"PF_ATQBAL", 0x80000}, {"PF_ATQLEN", 0x80200}, {"PF_ATQH", 0x80300},
    {"PF_ATQT", 0x80400},   {"PF_ARQBAH", 0x80180}, {"PF_ARQBAL", 0x80080}, {"PF_ARQLEN", 0x80280},
    {"PF_ARQH", 0x80380},   {"PF_ARQT", 0x80480}};
const QuarvQueueSet kQuarvPfAlternateQueues = {
    {"PF_ALT_ATQBAH", 0x80140}, {"PF_ALT_ATQBAL", 0x80040}, {"PF_ALT_ATQLEN", 0x80240}, {"PF_ALT_ATQH", 0x80340},
    {"PF_ALT_ATQT", 0x80440},   {"PF_ALT_ARQBAH", 0x801C0}, {"PF_ALT_ARQBAL", 0x800C0}, {"PF_ALT_ARQLEN", 0x802C0},
    {"PF_ALT_ARQH", 0x803C0},   {"PF_ALT_ARQT", 0x804C0}};
const QuarvQueueSet kQuarvVfQueues = {
    {"VF_ATQBAH", 0x7800}, {"VF_ATQBAL", 0x7C00}, {"VF_ATQLEN", 0x6800}, {"VF_ATQH", 0x6400},
    {"VF_ATQT", 0x8400},   {"VF_ARQBAH", 0x6000}, {"VF_ARQBAL", 0x6C00}, {"VF_ARQLEN", 0x8000},
    {"VF_ARQH", 0x7400},   {"VF_ARQT", 0x7000}};

namespace {

constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
// Bits 9:0 of the length register give the entry count, so a ring holds at most 1023 descriptors;
// bit 31 of the same register turns the ring on.
constexpr NicField kEntries{"entries", 9, 0, NicAccess::kReadWrite};
constexpr NicField kEnable{"enable", 31, 31, NicAccess::kReadWrite};
// Read-only, so writes never move the head; the read hook below fills it from head_index.
constexpr NicField kHead{"head", 9, 0, NicAccess::kReadOnly};
constexpr NicField kTail{"tail", 9, 0, NicAccess::kReadWrite};
constexpr uint32_t kBadHead = QuarvController::kIndexMask;
// Added to every answered command and delivered event, with the error flag as well when retval is
// non-zero.
constexpr uint16_t kAnswerFlags = QuarvController::kFlagDone | QuarvController::kFlagComplete;
constexpr uint16_t kSlotBufferFlags = QuarvController::kFlagBuffer | QuarvController::kFlagLargeBuffer;

}  // namespace

// A ring runs only with the enable bit set and a non-zero entry count, so the modulo by Entries()
// in the walks below never sees zero.
bool QuarvAdminQueue::Ring::Running() const { return length->Get(kEnable) != 0 && Entries() != 0; }
uint32_t QuarvAdminQueue::Ring::Entries() const { return length->Get(kEntries); }
uint32_t QuarvAdminQueue::Ring::Tail() const { return tail->Get(kTail); }
// The base is base_high:base_low; with base_high 0x1, base_low 0x2000 and index 3 the slot is
// 0x100002000 + 3 × kDescriptorBytes.
uint64_t QuarvAdminQueue::Ring::Slot(uint32_t index) const {
  return (static_cast<uint64_t>(base_high->value()) << 32 | base_low->value()) +
         uint64_t{index} * QuarvController::kDescriptorBytes;
}

QuarvAdminQueue::QuarvAdminQueue(Machine &machine, const QuarvQueueSet &set, const QuarvQueueConfig &config,
                                 std::function<void(QuarvCommand &)> run, std::function<void()> changed)
    : machine_(machine),
      set_(set),
      config_(config),
      run_(std::move(run)),
      changed_(std::move(changed)),
      events_counter_(config.counter_prefix + ".aq.events") {}

// The hooks capture ring, which is a member of this queue, so they stay valid as long as the queue
// does.
bool QuarvAdminQueue::AttachRing(NicRegisterFile &file, Ring &ring, bool send) {
  const QuarvQueueSet::Register &base_high = send ? set_.send_base_high : set_.receive_base_high;
  const QuarvQueueSet::Register &base_low = send ? set_.send_base_low : set_.receive_base_low;
  const QuarvQueueSet::Register &length = send ? set_.send_length : set_.receive_length;
  const QuarvQueueSet::Register &head = send ? set_.send_head : set_.receive_head;
  const QuarvQueueSet::Register &tail = send ? set_.send_tail : set_.receive_tail;
  ring.base_high = file.Add({base_high.name, base_high.offset, 0, {kKept}});
  ring.base_low = file.Add({base_low.name, base_low.offset, 0, {kKept}});
  // Only the send length has a configured power-on value, so that ring can read enabled straight
  // from reset.
  ring.length = file.Add({length.name, length.offset, send ? config_.send_length_reset : 0, {kEntries, kEnable}, nullptr,
                          [this, &ring](NicRegister &r, const NicWrite &w) {
                            // Fires only on an enable 0-to-1 edge; rewriting the length with
                            // enable already set keeps the ring's position.
                            if (r.Get(kEnable) && !kEnable.Get(w.before)) TurnedOn(ring);
                          }});
  // The head register holds no position of its own: each read sets it from head_index, or to
  // kBadHead under the bad_head fault.
  ring.head = file.Add({head.name, head.offset, 0, {kHead},
                        [this, &ring](NicRegister &r) { r.Set(kHead, config_.bad_head ? kBadHead : ring.head_index); }});
  ring.tail = file.Add({tail.name, tail.offset, 0, {kTail}, nullptr, [this, send](NicRegister &, const NicWrite &) {
                          // A receive tail write means new slots were posted, so waiting events go
                          // out at once. A send tail write sets a due time only when none is
                          // pending, so further tail writes before the firmware runs never push it
                          // back.
                          if (!send) {
                            DeliverEvents();
                          } else if (send_.Running() && due_ns_ == Clock::kNever) {
                            due_ns_ = machine_.clock().NowNs() + config_.latency_ns;
                            changed_();
                          }
                        }});
  // Every declaration is tried; false if any was refused.
  return ring.base_high && ring.base_low && ring.length && ring.head && ring.tail;
}

bool QuarvAdminQueue::Attach(NicRegisterFile &file) {
  bool ok = AttachRing(file, send_, true);
  // The receive ring is attached even when the send ring failed.
  ok = AttachRing(file, receive_, false) && ok;
  return ok;
}

void QuarvAdminQueue::TurnedOn(Ring &ring) {
  // A ring starts empty: the firmware forgets where it was.
  ring.head_index = 0;
  // Clearing the tail too makes head equal tail, an empty ring. Turning on the receive ring drops
  // waiting events; turning on the send ring cancels a pending take.
  ring.tail->Set(kTail, 0);
  if (&ring == &receive_) waiting_.clear();
  else due_ns_ = Clock::kNever;
}

// Unlike TurnedOn, this uses the registers' reset values, so the send length may read enabled
// again.
void QuarvAdminQueue::Reset() {
  for (Ring *ring : {&send_, &receive_}) {
    for (NicRegister *r : {ring->base_high, ring->base_low, ring->length, ring->head, ring->tail})
      if (r) r->Reset();
    ring->head_index = 0;
  }
  due_ns_ = Clock::kNever;
  waiting_.clear();
}

void QuarvAdminQueue::StopRings() {
  for (Ring *ring : {&send_, &receive_}) {
    // Clears both entry count and enable; base and tail registers keep their values.
    if (ring->length) ring->length->Set(0);
    ring->head_index = 0;
  }
  due_ns_ = Clock::kNever;
  waiting_.clear();
}

void QuarvAdminQueue::TakeCommands() {
  // Cleared first so the next send tail write can schedule again, even when nothing is taken
  // below.
  due_ns_ = Clock::kNever;
  if (config_.no_writeback || !send_.Running()) return;
  const uint32_t entries = send_.Entries();
  // With 8 entries and tail 10, nothing is taken and head_index stays put.
  if (send_.Tail() >= entries || send_.head_index >= entries) return;  // a tail outside the ring is not followed
  // Tail and Running are re-read on every pass, so register changes made while a command runs are
  // followed.
  while (send_.head_index != send_.Tail() && send_.Running()) {
    const uint64_t slot = send_.Slot(send_.head_index);
    QuarvCommand command;
    command.queue = this;
    machine_.ReadPhysical(slot, command.desc.bytes, sizeof(command.desc.bytes));
    // The command's buffer is read only when the descriptor has the buffer flag and a non-zero
    // datalen.
    if ((command.desc.flags() & QuarvController::kFlagBuffer) && command.desc.datalen() != 0) {
      command.buffer.resize(command.desc.datalen());
      machine_.ReadPhysical(command.desc.address(), command.buffer.data(), command.buffer.size());
    }
    run_(command);
    QuarvDescriptor &answer = command.desc;
    answer.Set16(QuarvDescriptor::kFlags, static_cast<uint16_t>(answer.flags() | kAnswerFlags |
                                                                (answer.retval() ? QuarvController::kFlagError : 0)));
    // The buffer goes back to the descriptor's address only when the handler set reply.
    if (command.reply && !command.buffer.empty())
      machine_.WritePhysical(answer.address(), command.buffer.data(), command.buffer.size());
    machine_.WritePhysical(slot, answer.bytes, sizeof(answer.bytes));
    // With 8 entries, head 7 wraps to 0.
    send_.head_index = (send_.head_index + 1) % entries;
  }
}

void QuarvAdminQueue::Post(const QuarvEvent &event) {
  // Queued even while the receive ring is off; turning that ring on later clears the queue.
  waiting_.push_back(event);
  DeliverEvents();
}

void QuarvAdminQueue::DeliverEvents() {
  if (!receive_.Running()) return;
  const uint32_t entries = receive_.Entries();
  // Stops once the queue is empty, no posted slot is left (head equals tail), or head or tail lies
  // outside the ring.
  while (!waiting_.empty() && receive_.head_index < entries && receive_.Tail() < entries &&
         receive_.head_index != receive_.Tail()) {
    const QuarvEvent &event = waiting_.front();
    const uint64_t slot = receive_.Slot(receive_.head_index);
    QuarvDescriptor posted;
    machine_.ReadPhysical(slot, posted.bytes, sizeof(posted.bytes));
    QuarvDescriptor written = event.desc;
    // A slot without the buffer flag has no room. A 100-byte message into a 64-byte buffer writes
    // 64 bytes and datalen 64; the other 36 bytes are dropped.
    uint16_t room = (posted.flags() & QuarvController::kFlagBuffer) ? posted.datalen() : 0;
    uint16_t length = static_cast<uint16_t>(std::min<size_t>(event.message.size(), room));
    uint16_t flags = static_cast<uint16_t>((posted.flags() & kSlotBufferFlags) | kAnswerFlags |
                                           (event.desc.retval() ? QuarvController::kFlagError : 0));
    // Bytes 0-23 come from the event, with flags and datalen replaced; bytes 24-31 come from the
    // posted slot below.
    written.Set16(QuarvDescriptor::kFlags, flags);
    written.Set16(QuarvDescriptor::kDatalen, length);
    // The slot keeps its buffer's address.
    std::copy(posted.bytes + QuarvDescriptor::kAddress, posted.bytes + sizeof(posted.bytes),
              written.bytes + QuarvDescriptor::kAddress);
    // No buffer write for an empty message or a slot without room.
    if (length != 0) machine_.WritePhysical(posted.address(), event.message.data(), length);
    machine_.WritePhysical(slot, written.bytes, sizeof(written.bytes));
    receive_.head_index = (receive_.head_index + 1) % entries;
    machine_.Count(events_counter_);
    // Popped last, because event refers to the front element.
    waiting_.pop_front();
  }
}

}  // namespace sim
