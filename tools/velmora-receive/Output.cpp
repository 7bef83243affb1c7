/*
 * Writes received bytes to one descriptor chosen by name, and drops them when there is none. Only
 * a descriptor opened here is closed here, so standard output stays open. An error that shows up
 * at closing is reported only by an explicit Close, as the destructor discards it.
 */
#include "tools/velmora-receive/Output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

OutputSink::~OutputSink()
{
  std::string ignored;
  this->Close(ignored);
}

bool OutputSink::Open(const std::string &name, std::string &error)
{
  this->name = name;
  if (name.empty())
    return true;
  if (name == "-")
  {
    this->fd = STDOUT_FILENO;
    return true;
  }
  this->fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (this->fd < 0)
  {
    error = "cannot open '" + name + "' for writing: " + std::strerror(errno);
    return false;
  }
  this->owned = true;
  return true;
}

bool OutputSink::Write(const void *data, size_t length, std::string &error)
{
  if (this->fd < 0 || this->readerClosed)
    return true;
  const char *bytes = static_cast<const char *>(data);
  while (length > 0)
  {
    const ssize_t written = write(this->fd, bytes, length);
    if (written < 0 && errno == EINTR)
      continue;
    // Reached only when SIGPIPE does not end the process first. Later calls then return at the
    // top.
    if (written < 0 && errno == EPIPE)
    {
      this->readerClosed = true;
      return true;
    }
    if (written < 0)
    {
      error = "cannot write to " + this->Describe() + ": " + std::strerror(errno);
      return false;
    }
    // write may take only part of the data, so the loop continues from there.
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

bool OutputSink::Close(std::string &error)
{
  if (!this->owned || this->fd < 0)
  {
    this->fd = -1;
    return true;
  }
  const int result = close(this->fd);
  // Cleared before the result is checked, so a second Close, such as the destructor's, does
  // nothing.
  this->fd = -1;
  this->owned = false;
  if (result != 0 && errno != EINTR)
  {
    error = "cannot finish writing '" + this->name + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string OutputSink::Describe() const
{
  if (this->name.empty())
    return "nowhere (counted and dropped)";
  if (this->name == "-")
    return "standard output";
  return "'" + this->name + "'";
}
