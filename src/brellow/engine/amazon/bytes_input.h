#pragma once

// Bytes held in memory read as an input stream in place, without copying them, and read
// again from the start as often as needed.

#include <istream>
#include <streambuf>
#include <string>

namespace brellow {

class BytesInput final : public std::istream {
 public:
  explicit BytesInput(const std::string& bytes) : std::istream(&buffer_), buffer_(bytes) {}
  void rewind() {
    clear();
    seekg(0);
  }

 private:
  struct Buffer final : std::streambuf {
    explicit Buffer(const std::string& bytes) {
      char* start = const_cast<char*>(bytes.data());
      setg(start, start, start + bytes.size());
    }
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode) override {
      if (offset != 0 || direction != std::ios_base::beg) return pos_type(off_type(-1));
      setg(eback(), eback(), egptr());
      return pos_type(0);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode mode) override {
      return seekoff(off_type(position), std::ios_base::beg, mode);
    }
  };
  Buffer buffer_;
};

}  // namespace brellow
