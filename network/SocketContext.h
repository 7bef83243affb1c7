#pragma once

// One socket with the address it is made from and bound to, wrapping the platform's socket calls
// so that every failure comes back as the HRESULT of the platform's socket error, and counting the
// bytes it sends and receives.

#include "common/Collection.h"
#include "network/IpAddress.h"
#include "platform/Socket.h"

// Bits of the state Select gives.
constexpr unsigned SOCKET_STATE_READABLE = 1;
constexpr unsigned SOCKET_STATE_WRITABLE = 2;

// Size of each socket's receive and send buffer: bursts of datagrams must not be dropped while the
// reader is busy. The receive buffer asks for more where the system allows it: 8 MiB hold about
// 160 ms of a 400 Mbit/s stream; the system may grant less, never less than it would for the floor.
constexpr int SOCKET_CONTEXT_BUFFER_SIZE = 262144;
constexpr unsigned SOCKET_CONTEXT_WANTED_RECEIVE_BUFFER_SIZE = 8388608;
// Scratch room for looking at a waiting datagram.
constexpr unsigned SOCKET_CONTEXT_PEEK_SIZE = 32768;

class CSocketContext
{
public:
  CSocketContext();
  CSocketContext(const CSocketContext &) = delete;
  CSocketContext &operator=(const CSocketContext &) = delete;

  // slot 0
  virtual ~CSocketContext();
  // slot 1
  virtual CIpAddress *GetIpAddress() const;
  // slot 2
  virtual HRESULT GetOption(int level, int option, void *value, unsigned *length);
  // slot 3: bytes of the waiting datagram (0 when nothing waits).
  virtual HRESULT GetPendingLength(unsigned *length);
  // slots 4 and 5
  virtual uint64_t GetReceivedBytes() const;
  virtual uint64_t GetSentBytes() const;
  // slot 6: keeps a copy; the caller keeps what it passed. Null leaves no address.
  virtual HRESULT SetIpAddress(const CIpAddress *value);
  // slot 7
  virtual HRESULT SetOption(int level, int option, const void *value, unsigned length);
  // slot 8
  virtual HRESULT SetBlockingMode(bool blocking);
  // slots 9 and 10
  virtual HRESULT CreateSocket(const CIpAddress *value);
  virtual HRESULT CreateSocket();
  // slot 11
  virtual HRESULT CloseSocket();
  // slot 12: 1 when a datagram with data waits, 0 for an empty one, the invalid-state HRESULT
  // when nothing waits.
  virtual HRESULT HasPendingData();
  // slot 13
  virtual HRESULT Bind();
  // slots 14 and 15
  virtual HRESULT Send(const void *data, unsigned length, int flags, unsigned *sent);
  virtual HRESULT Send(const void *data, unsigned length, unsigned *sent);
  // slots 16 and 17: with a sender, a new address of the datagram's sender owned by the caller.
  virtual HRESULT ReceiveFrom(void *buffer, unsigned size, int flags, unsigned *received, CIpAddress **sender);
  virtual HRESULT ReceiveFrom(void *buffer, unsigned size, unsigned *received, CIpAddress **sender);
  // slots 18 and 19
  virtual HRESULT Receive(void *buffer, unsigned size, int flags, unsigned *received);
  virtual HRESULT Receive(void *buffer, unsigned size, unsigned *received);
  // slot 20: waits at most timeoutSeconds; state gets SOCKET_STATE_READABLE and/or
  // SOCKET_STATE_WRITABLE of what was asked for. The time-out HRESULT when nothing happened.
  virtual HRESULT Select(bool read, bool write, unsigned timeoutSeconds, unsigned *state);

  // The platform socket, for waiting on several sockets at once (SocketPoll); INVALID_SOCKET when
  // none is open.
  SOCKET GetSocket() const { return this->socket; }
  // Tells the sockets of the process apart: a socket opened anew gets a new serial, also when its
  // descriptor has the number of one closed before (0 while none was opened).
  uint64_t GetSocketSerial() const { return this->socketSerial; }
  // The address the socket is bound to, read back from the socket (for a port picked by the
  // platform); the caller owns the result.
  HRESULT GetLocalAddress(CIpAddress **local) const;
  // The receive buffer the system granted the open socket, as it reports it.
  HRESULT GetReceiveBufferSize(unsigned *size) const;
  // Receives up to `count` waiting datagrams at once with their senders (SocketReceiveBatch),
  // without waiting; the would-block HRESULT when none waits. Each datagram's octets count in
  // GetReceivedBytes, as with ReceiveFrom with a sender.
  HRESULT ReceiveBatch(SOCKET_DATAGRAM *datagrams, unsigned count, unsigned *receivedCount);

  SOCKET socket = INVALID_SOCKET;
  bool socketsStarted;
  CIpAddress *address = nullptr;
  uint64_t receivedBytes = 0;
  uint64_t sentBytes = 0;
  uint64_t socketSerial = 0;

private:
  // Peeks at the waiting datagram; its size or a failure.
  HRESULT PeekLength(unsigned *length);
};

class CSocketContextCollection : public CCollection<CSocketContext>
{
public:
  ~CSocketContextCollection() override { this->Clear(); }
  // Sockets are not copied.
  CSocketContext *CloneItem(CSocketContext *) const override { return nullptr; }
};
