#pragma once

// Where the received bytes go: a file, standard output, or nowhere (counted only).

#include <cstddef>
#include <string>

class OutputSink
{
public:
  OutputSink() = default;
  ~OutputSink();
  OutputSink(const OutputSink &) = delete;
  OutputSink &operator=(const OutputSink &) = delete;

  // Empty name: drop the bytes; "-": standard output; else the file, created or emptied.
  bool Open(const std::string &name, std::string &error);
  // False, with the reason, when the bytes cannot be written. A reader that went away (a closed
  // pipe) is reported as closed, not as an error.
  bool Write(const void *data, size_t length, std::string &error);
  bool ReaderClosed() const { return this->readerClosed; }
  // Closes the file; false, with the reason, when the last bytes did not reach it.
  bool Close(std::string &error);
  std::string Describe() const;

private:
  std::string name;
  int fd = -1;
  bool owned = false;
  bool readerClosed = false;
};
