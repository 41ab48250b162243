// The syntax of ISO/IEC 14496-3's raw_data_block for AAC-LC, read only as far
// as finding each channel's global_gain needs, which is all of it.
#include "engine/aac/raw_block.h"

#include <algorithm>
#include <array>

#include "engine/aac/bands.h"
#include "engine/aac/bit_reader.h"
#include "engine/aac/huffman.h"

namespace sonarelo::aac {

namespace {

// Element kinds (id_syn_ele).
enum Element : std::uint32_t {
  kSce = 0,
  kCpe = 1,
  kCce = 2,
  kLfe = 3,
  kDse = 4,
  kPce = 5,
  kFil = 6,
  kEnd = 7
};
// Window sequences.
constexpr std::uint32_t kEightShort = 2;
// Section codebooks with no spectral data.
constexpr int kZeroBook = 0, kReservedBook = 12, kNoiseBook = 13, kIntensity2 = 14, kIntensity = 15;
// Extension payloads of a fill element that carry SBR.
constexpr std::uint32_t kExtSbr = 13, kExtSbrCrc = 14;
// Field widths.
constexpr int kGainBits = 8, kSfbLongBits = 6, kSfbShortBits = 4, kGroupingBits = 7;
constexpr int kSectLongBits = 5, kSectShortBits = 3;
constexpr int kNoisePcmBits = 9, kNoisePcmOffset = 256, kNoiseOffset = 90;
constexpr int kScaleDeltaOffset = 60;
constexpr int kMaxWindows = 8, kMaxBands = 64;

struct IcsInfo {
  bool shortWindows = false;
  int maxSfb = 0;
  int groups = 1;
  std::array<int, kMaxWindows> groupLength{1};
  const std::uint16_t* offsets = nullptr;  // band edges for the window length
  int bands = 0;                           // bands of that window length
};

class Parser {
 public:
  Parser(std::span<const std::uint8_t> unit, const StreamConfig& config)
      : in_(unit), config_(config) {}

  BlockRead run() {
    for (;;) {
      const std::uint32_t id = in_.read(3);
      if (!ok()) break;
      if (id == kEnd) break;
      switch (id) {
        case kSce:
        case kLfe:
          in_.skip(4);
          channel(false, IcsInfo{});
          break;
        case kCpe: {
          in_.skip(4);
          const bool common = in_.read(1) != 0;
          IcsInfo info;
          if (common) {
            icsInfo(info);
            const std::uint32_t ms = in_.read(2);
            if (ms == 3) damage("máscara M/S reservada");
            if (ms == 1) in_.skip(static_cast<std::uint32_t>(info.groups * info.maxSfb));
          }
          channel(common, info);
          channel(common, info);
          break;
        }
        case kCce:
          refuse("el audio AAC lleva un canal de acoplamiento");
          break;
        case kDse: {
          in_.skip(4);
          const bool align = in_.read(1) != 0;
          std::uint32_t count = in_.read(8);
          if (count == 255) count += in_.read(8);
          if (align) in_.alignToByte();
          in_.skip(count * 8);
          break;
        }
        case kPce:
          programConfig();
          break;
        case kFil: {
          std::uint32_t count = in_.read(4);
          if (count == 15) count += in_.read(8) - 1;
          if (count > 0 && in_.left() >= 4) {
            const std::uint32_t type = in_.peek(4);
            if (type == kExtSbr || type == kExtSbrCrc) {
              refuse("el audio AAC lleva SBR (HE-AAC)");
            }
          }
          in_.skip(count * 8);
          break;
        }
      }
      if (!result_.refusal.empty()) return result_;
    }
    if (!in_.overrun()) {
      in_.alignToByte();
      if (in_.left() != 0) damage("la unidad de audio no termina donde debe");
    }
    if (in_.overrun()) damage("la unidad de audio termina antes de tiempo");
    return result_;
  }

 private:
  bool ok() const { return result_.refusal.empty() && !in_.overrun(); }
  void refuse(const char* why) {
    if (result_.refusal.empty()) result_.refusal = why;
  }
  void damage(const char* why) {
    if (result_.refusal.empty()) {
      result_.refusal = why;
      result_.damaged = true;
    }
  }

  void icsInfo(IcsInfo& info) {
    in_.skip(1);  // ics_reserved_bit
    const std::uint32_t sequence = in_.read(2);
    in_.skip(1);  // window_shape
    info.shortWindows = sequence == kEightShort;
    const Bands& b = bandsFor(config_.rateIndex);
    if (info.shortWindows) {
      info.maxSfb = static_cast<int>(in_.read(kSfbShortBits));
      const std::uint32_t grouping = in_.read(kGroupingBits);
      info.groups = 1;
      info.groupLength = {1};
      for (int w = 1; w < kMaxWindows; ++w) {
        if (grouping & (1u << (kGroupingBits - w))) {
          ++info.groupLength[static_cast<std::size_t>(info.groups - 1)];
        } else {
          info.groupLength[static_cast<std::size_t>(info.groups++)] = 1;
        }
      }
      info.offsets = b.shortOffsets;
      info.bands = b.shortBands;
    } else {
      info.maxSfb = static_cast<int>(in_.read(kSfbLongBits));
      if (in_.read(1) != 0) refuse("el audio AAC usa predicción");
      info.groups = 1;
      info.groupLength = {1};
      info.offsets = b.longOffsets;
      info.bands = b.longBands;
    }
    if (info.maxSfb > info.bands) damage("más bandas de las que tiene la ventana");
  }

  void channel(bool common, IcsInfo info) {
    GainField field;
    field.bit = in_.position();
    field.gain = static_cast<int>(in_.read(kGainBits));
    if (!common) icsInfo(info);
    if (!ok() || !info.offsets) return;

    // Section data: a codebook per band.
    std::array<std::array<std::uint8_t, kMaxBands>, kMaxWindows> book{};
    const int sectBits = info.shortWindows ? kSectShortBits : kSectLongBits;
    const std::uint32_t escape = (1u << sectBits) - 1;
    for (int g = 0; g < info.groups && ok(); ++g) {
      for (int k = 0; k < info.maxSfb && ok();) {
        const std::uint32_t cb = in_.read(4);
        if (cb == kReservedBook) damage("código de sección reservado");
        int length = 0;
        std::uint32_t step = 0;
        do {
          step = in_.read(sectBits);
          length += static_cast<int>(step);
        } while (step == escape && ok());
        if (length == 0 || k + length > info.maxSfb) damage("secciones mal formadas");
        if (!ok()) return;
        for (int s = k; s < k + length; ++s) {
          book[static_cast<std::size_t>(g)][static_cast<std::size_t>(s)] =
              static_cast<std::uint8_t>(cb);
        }
        k += length;
      }
    }

    // Scalefactors, intensity positions and noise energies.
    int scale = field.gain;
    int noise = field.gain - kNoiseOffset;
    bool firstNoise = true;
    for (int g = 0; g < info.groups && ok(); ++g) {
      for (int s = 0; s < info.maxSfb && ok(); ++s) {
        const int cb = book[static_cast<std::size_t>(g)][static_cast<std::size_t>(s)];
        if (cb == kZeroBook) continue;
        if (cb == kIntensity || cb == kIntensity2) {
          (void)decodeScalefactor(in_);  // from 0, not from the gain: it does not move
          continue;
        }
        if (cb == kNoiseBook) {
          if (firstNoise) {
            noise += static_cast<int>(in_.read(kNoisePcmBits)) - kNoisePcmOffset;
            firstNoise = false;
          } else {
            noise += decodeScalefactor(in_) - kScaleDeltaOffset;
          }
          widen(field.lowNoise, field.highNoise, noise);
          continue;
        }
        scale += decodeScalefactor(in_) - kScaleDeltaOffset;
        widen(field.lowScale, field.highScale, scale);
      }
    }
    if (field.highScale >= 0 && (field.lowScale < 0 || field.highScale > 255)) {
      damage("factor de escala fuera de rango");
    }

    if (in_.read(1) != 0) {  // pulse data
      if (info.shortWindows) damage("pulsos en ventanas cortas");
      const std::uint32_t pulses = in_.read(2) + 1;
      in_.skip(6 + pulses * (5 + 4));
    }
    if (in_.read(1) != 0) tns(info);
    if (in_.read(1) != 0) refuse("el audio AAC usa control de ganancia");
    if (!ok()) return;

    // Spectral data: only its length matters.
    for (int g = 0; g < info.groups && ok(); ++g) {
      for (int s = 0; s < info.maxSfb && ok(); ++s) {
        const int cb = book[static_cast<std::size_t>(g)][static_cast<std::size_t>(s)];
        if (cb == kZeroBook || cb >= kNoiseBook) continue;
        const int width =
            (info.offsets[s + 1] - info.offsets[s]) * info.groupLength[static_cast<std::size_t>(g)];
        if (!skipSpectrum(in_, cb, width)) damage("datos espectrales mal formados");
      }
    }
    if (ok()) result_.gains.push_back(field);
  }

  static void widen(int& low, int& high, int v) {
    if (high < low) {
      low = high = v;
    } else {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }

  void tns(const IcsInfo& info) {
    const int windows = info.shortWindows ? kMaxWindows : 1;
    for (int w = 0; w < windows && ok(); ++w) {
      const std::uint32_t filters = in_.read(info.shortWindows ? 1 : 2);
      if (filters == 0) continue;
      const std::uint32_t resolution = in_.read(1);
      for (std::uint32_t f = 0; f < filters && ok(); ++f) {
        in_.skip(info.shortWindows ? 4 : 6);  // length
        const std::uint32_t order = in_.read(info.shortWindows ? 3 : 5);
        if (order == 0) continue;
        in_.skip(1);  // direction
        const std::uint32_t compress = in_.read(1);
        in_.skip(order * (3 + resolution - compress));
      }
    }
  }

  void programConfig() {
    in_.skip(4 + 2 + 4);  // element_instance_tag, object_type, sampling_frequency_index
    const std::uint32_t front = in_.read(4), side = in_.read(4), back = in_.read(4);
    const std::uint32_t lfe = in_.read(2), data = in_.read(3), coupling = in_.read(4);
    if (in_.read(1)) in_.skip(4);  // mono mixdown
    if (in_.read(1)) in_.skip(4);  // stereo mixdown
    if (in_.read(1)) in_.skip(3);  // matrix mixdown
    in_.skip((front + side + back) * 5 + lfe * 4 + data * 4 + coupling * 5);
    in_.alignToByte();
    in_.skip(in_.read(8) * 8);  // comment
  }

  BitReader in_;
  const StreamConfig& config_;
  BlockRead result_;
};

}  // namespace

ConfigRead readAudioSpecificConfig(std::span<const std::uint8_t> bytes) {
  BitReader in(bytes);
  ConfigRead r;
  StreamConfig c;
  c.objectType = static_cast<int>(in.read(5));
  if (c.objectType == 31) c.objectType = 32 + static_cast<int>(in.read(6));
  c.rateIndex = static_cast<int>(in.read(4));
  if (c.rateIndex == 15) in.skip(24);
  c.channelConfiguration = static_cast<int>(in.read(4));
  if (in.overrun()) {
    r.refusal = "la configuración del audio AAC está dañada";
  } else if (c.objectType == 5 || c.objectType == 29) {
    r.refusal = "el audio AAC lleva SBR o PS (HE-AAC)";
  } else if (c.objectType != 2) {
    r.refusal = "el audio AAC no es de perfil LC";
  } else if (c.rateIndex > 12) {
    r.refusal = "el audio AAC da su frecuencia de muestreo de otra forma";
  } else if (in.read(1) != 0) {
    r.refusal = "el audio AAC usa tramas de 960 muestras";
  } else {
    if (in.read(1) != 0) in.skip(14);  // dependsOnCoreCoder: coreCoderDelay
    in.skip(1);                        // extensionFlag
    if (c.channelConfiguration == 0) {
      // A program_config_element: what it lists does not change the parse.
      in.skip(4 + 2 + 4);
      const std::uint32_t front = in.read(4), side = in.read(4), back = in.read(4);
      const std::uint32_t lfe = in.read(2), data = in.read(3), coupling = in.read(4);
      if (in.read(1)) in.skip(4);
      if (in.read(1)) in.skip(4);
      if (in.read(1)) in.skip(3);
      in.skip((front + side + back) * 5 + lfe * 4 + data * 4 + coupling * 5);
      in.alignToByte();
      in.skip(in.read(8) * 8);
    }
    // The backward-compatible signal of SBR that may follow.
    constexpr std::uint32_t kSyncExtension = 0x2b7;
    if (!in.overrun() && in.left() >= 16 && in.read(11) == kSyncExtension) {
      const std::uint32_t extension = in.read(5);
      if ((extension == 5 && in.read(1) != 0) || extension == 22) {
        r.refusal = "el audio AAC lleva SBR o PS (HE-AAC)";
      }
    }
    if (in.overrun()) r.refusal = "la configuración del audio AAC está dañada";
  }
  if (r.refusal.empty()) r.config = c;
  return r;
}

BlockRead readRawBlock(std::span<const std::uint8_t> unit, const StreamConfig& config) {
  return Parser(unit, config).run();
}

bool canRaise(const BlockRead& block, int steps) {
  if (!block.refusal.empty()) return false;
  // Decoders take noise energies in a window around the gains' range.
  constexpr int kLowestNoise = -100, kHighestNoise = 155;
  for (const GainField& f : block.gains) {
    const bool scales = f.highScale >= f.lowScale, noises = f.highNoise >= f.lowNoise;
    // A stream that codes nothing from its gain (silence, or intensity
    // positions alone) sounds the same at any gain: its field is clamped.
    if (!scales && !noises) continue;
    if (f.gain + steps < 0 || f.gain + steps > 255) return false;
    if (f.highScale >= f.lowScale && (f.lowScale + steps < 0 || f.highScale + steps > 255)) {
      return false;
    }
    if (f.highNoise >= f.lowNoise &&
        (f.lowNoise + steps < kLowestNoise || f.highNoise + steps > kHighestNoise)) {
      return false;
    }
  }
  return true;
}

void raise(std::span<std::uint8_t> unit, const BlockRead& block, int steps) {
  for (const GainField& f : block.gains) {
    const auto value = static_cast<std::uint32_t>(std::clamp(f.gain + steps, 0, 255));
    writeBits(unit, f.bit, kGainBits, value);
  }
}

}  // namespace sonarelo::aac
