// PortList: a node's ports of both directions in one array, the inputs from its front in index
// order and the outputs from its back, so that either side grows and shrinks at its own end. One
// array and one set of counts per node instead of a vector per direction: a model holds millions
// of nodes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>

namespace zep {

class ZEPPort;

class PortList {
 public:
  PortList() noexcept = default;
  PortList(const PortList&) = delete;
  PortList& operator=(const PortList&) = delete;
  // The ports are the owner's to release first.
  ~PortList() { delete[] ports_; }

  std::uint32_t Count(bool input) const noexcept { return input ? inputs_ : outputs_; }
  // `index` below Count(input).
  ZEPPort* At(bool input, std::uint32_t index) const noexcept { return ports_[Slot(input, index)]; }

  // Appends `port` as the last of its direction. Throws std::bad_alloc and then changes nothing.
  void Append(bool input, ZEPPort* port) {
    if (inputs_ + outputs_ == room_) Grow();
    if (input) {
      ports_[inputs_++] = port;
    } else {
      ports_[room_ - 1 - outputs_++] = port;
    }
  }

  // Takes out the port at `index` (below Count(input)); the later ones of its direction move
  // down by one.
  void Erase(bool input, std::uint32_t index) noexcept {
    if (input) {
      std::copy(ports_ + index + 1, ports_ + inputs_, ports_ + index);
      --inputs_;
    } else {
      // Later outputs sit nearer the front.
      std::copy_backward(ports_ + room_ - outputs_, ports_ + room_ - 1 - index, ports_ + room_ - index);
      --outputs_;
    }
  }

  // Empties the list, then calls visit(port) for every port it held, the inputs and then the
  // outputs, each in index order.
  template <class Visit>
  void TakeAll(Visit&& visit) noexcept {
    ZEPPort** ports = ports_;
    const std::uint32_t inputs = inputs_;
    const std::uint32_t outputs = outputs_;
    const std::uint32_t room = room_;
    ports_ = nullptr;
    inputs_ = outputs_ = room_ = 0;
    for (std::uint32_t i = 0; i < inputs; ++i) visit(ports[i]);
    for (std::uint32_t i = 0; i < outputs; ++i) visit(ports[room - 1 - i]);
    delete[] ports;
  }

 private:
  // Two inputs and two outputs, the common node, and a spare fit the smallest heap block that
  // holds four.
  static constexpr std::uint32_t kFirstRoom = 5;

  std::uint32_t Slot(bool input, std::uint32_t index) const noexcept { return input ? index : room_ - 1 - index; }

  void Grow() {
    if (room_ > UINT32_MAX / 2) throw std::bad_alloc();
    const std::uint32_t room = room_ == 0 ? kFirstRoom : 2 * room_;
    auto* grown = new ZEPPort*[room];
    std::copy(ports_, ports_ + inputs_, grown);
    std::copy(ports_ + room_ - outputs_, ports_ + room_, grown + room - outputs_);
    delete[] ports_;
    ports_ = grown;
    room_ = room;
  }

  ZEPPort** ports_ = nullptr;
  std::uint32_t inputs_ = 0;
  std::uint32_t outputs_ = 0;
  std::uint32_t room_ = 0;
};

}  // namespace zep
