#include "mqtt/snapshot_packing.h"

#include <zstd.h>

#include <memory>

namespace fsulink::mqtt {

namespace {

// zstd's default level: at 10,000 signals about 0.4 ms per snapshot against its prefix,
// a seventh of the time the upload takes to build.
constexpr int kLevel = 3;
// The window must reach back over the whole prefix for the previous snapshot to be of use;
// 2^27 bytes is the largest a decoder accepts without being told more, and more than the
// largest budget holds, so no snapshot unpacks to more.
constexpr int kMinWindowLog = 10;
constexpr int kMaxWindowLog = 27;

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

int window_log_for(size_t span) {
  int log = kMinWindowLog;
  while (log < kMaxWindowLog && (size_t{1} << log) < span) ++log;
  return log;
}

}  // namespace

std::optional<std::string> pack_snapshot(std::string_view bytes, std::string_view prefix) {
  const std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
  if (!cctx) return std::nullopt;
  ZSTD_CCtx* c = cctx.get();
  if (ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, kLevel)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog,
                                          window_log_for(prefix.size() + bytes.size())))) {
    return std::nullopt;
  }
  if (!prefix.empty() && ZSTD_isError(ZSTD_CCtx_refPrefix(c, prefix.data(), prefix.size()))) {
    return std::nullopt;
  }
  // Written into a buffer of the worst case, then copied at its size: a few KiB, where
  // the worst case is the whole snapshot.
  const size_t bound = ZSTD_compressBound(bytes.size());
  const std::unique_ptr<char[]> out(new char[bound]);
  const size_t n = ZSTD_compress2(c, out.get(), bound, bytes.data(), bytes.size());
  if (ZSTD_isError(n)) return std::nullopt;
  return std::string(out.get(), n);
}

std::optional<std::string> unpack_snapshot(std::string_view packed, std::string_view prefix) {
  const unsigned long long size = ZSTD_getFrameContentSize(packed.data(), packed.size());
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN ||
      size > (size_t{1} << kMaxWindowLog)) {
    return std::nullopt;
  }
  const std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  if (!dctx) return std::nullopt;
  ZSTD_DCtx* d = dctx.get();
  if (ZSTD_isError(ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, kMaxWindowLog))) {
    return std::nullopt;
  }
  if (!prefix.empty() && ZSTD_isError(ZSTD_DCtx_refPrefix(d, prefix.data(), prefix.size()))) {
    return std::nullopt;
  }
  std::string out(static_cast<size_t>(size), '\0');
  const size_t n = ZSTD_decompressDCtx(d, out.data(), out.size(), packed.data(), packed.size());
  if (ZSTD_isError(n) || n != out.size()) return std::nullopt;
  return out;
}

}  // namespace fsulink::mqtt
