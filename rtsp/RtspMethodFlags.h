#pragma once

// The methods a server lists in its Public and Allow headers, as one bit each.

constexpr unsigned RTSP_METHOD_FLAG_DESCRIBE = 0x001;
constexpr unsigned RTSP_METHOD_FLAG_ANNOUNCE = 0x002;
constexpr unsigned RTSP_METHOD_FLAG_GET_PARAMETER = 0x004;
constexpr unsigned RTSP_METHOD_FLAG_OPTIONS = 0x008;
constexpr unsigned RTSP_METHOD_FLAG_PAUSE = 0x010;
constexpr unsigned RTSP_METHOD_FLAG_PLAY = 0x020;
constexpr unsigned RTSP_METHOD_FLAG_RECORD = 0x040;
constexpr unsigned RTSP_METHOD_FLAG_REDIRECT = 0x080;
constexpr unsigned RTSP_METHOD_FLAG_SETUP = 0x100;
constexpr unsigned RTSP_METHOD_FLAG_SET_PARAMETER = 0x200;
constexpr unsigned RTSP_METHOD_FLAG_TEARDOWN = 0x400;

// The bit of every method whose name occurs anywhere in the value (exact case). The list is not
// split: a method is listed when its name appears, whatever separates it from the others.
unsigned ParseRtspMethodFlags(const wchar_t *value);
