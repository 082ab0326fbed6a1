// BC7 levels into BGRA8 texels. A block's palettes are computed four channels
// at a time (blue, green, red, alpha in the lanes) and packed to bytes with
// saturation; every texel then copies the entry its index selects.
#include "dds_codec.h"
#include "dds_block_walk.h"

#include "mt_simd_sse2.h"

namespace Flarewisp
{
	namespace DDS
	{
		namespace
		{
			// The bit widths of one mode's fields, which drive the reads in _DecompressBC7Block.
			// CBitReader::Read returns 0 and does not move for a width of 0, so absent partition,
			// rotation and selection fields need no test there.
			struct SMode
			{
				u8	m_Subsets;
				u8	m_PartitionBits;
				u8	m_RotationBits;
				u8	m_IndexSelectionBits;
				u8	m_ColorBits;
				u8	m_AlphaBits;			// 0: alpha 255
				u8	m_EndpointPBits;		// one P-bit per endpoint
				u8	m_SharedPBits;			// one P-bit per subset
				u8	m_IndexBits;
				u8	m_SecondaryIndexBits;	// 0: one index per texel
				u8	m_FloatWeights;			// e0 + (e1 - e0) * f rather than the integer weights
			};

			// The row number is the mode. Prefix and fields of a row must fill exactly 128 bits,
			// or the later fields are read from the wrong place: mode 1 has 2 prefix bits, 6 of
			// partition, 4 x 3 x 6 = 72 of colour, 2 shared P-bits and 16 x 3 - 2 = 46 of index.
			const SMode	kModes[8] =
			{
				{ 3, 4, 0, 0, 4, 0, 1, 0, 3, 0, 0 },
				{ 2, 6, 0, 0, 6, 0, 0, 1, 3, 0, 1 },
				{ 3, 6, 0, 0, 5, 0, 0, 0, 2, 0, 0 },
				{ 2, 6, 0, 0, 7, 0, 1, 0, 2, 0, 1 },
				{ 1, 0, 2, 1, 5, 6, 0, 0, 2, 3, 0 },
				{ 1, 0, 2, 0, 7, 8, 0, 0, 2, 2, 1 },
				{ 1, 0, 0, 0, 7, 7, 1, 0, 4, 0, 1 },
				{ 2, 6, 0, 0, 5, 5, 1, 0, 2, 0, 1 },
			};

			// Weights out of 64. Only 2-bit and 3-bit tables exist, so a mode with 4-bit indices
			// needs m_FloatWeights set, as mode 6 has.
			const u8	kWeights2[4] = { 0, 21, 43, 64 };
			const u8	kWeights3[8] = { 0, 9, 18, 27, 37, 46, 55, 64 };

			// The single-precision value nearest to i / (2^bits - 1).
			struct SFractions
			{
				// By index width, then by index. Rows 0 and 1 stay zero: no mode has indices that
				// narrow.
				float	m_Of[5][16] = {};
				constexpr SFractions()
				{
					for (u32 bits = 2; bits <= 4; ++bits)
					{
						const u32	last = (1u << bits) - 1;
						for (u32 i = 0; i <= last; ++i)
							m_Of[bits][i] = float(i) / float(last);
					}
				}
			};
			constexpr SFractions	kFractions;

			// The block's 128 bits, read from the lowest.
			class CBitReader
			{
			public:
				explicit CBitReader(const u8 *block)
				{
					memcpy(&m_Low, block, 8);
					memcpy(&m_High, block + 8, 8);
				}
				QW_FORCEINLINE u32	Read(u32 count)
				{
					u64	v;
					// Three cases keep every shift below 64: at position 0 the joining form would
					// shift m_High by 64, which is undefined in C++.
					if (m_Position >= 64)
						v = m_High >> (m_Position - 64);
					else if (m_Position == 0)
						v = m_Low;
					else
						v = (m_Low >> m_Position) | (m_High << (64 - m_Position));
					m_Position += count;
					return u32(v & ((1ull << count) - 1));
				}
				void	Skip(u32 count) { m_Position += count; }

			private:
				u64		m_Low;
				u64		m_High;
				u32		m_Position = 0;
			};

			// Repeats the top bits below the value so that the full range maps to 0..255. Needs 4
			// <= bits <= 8; 22 in 5 bits gives 176 | 5 = 181.
			QW_FORCEINLINE u32	Widen(u32 value, u32 bits) { return (value << (8 - bits)) | (value >> (2 * bits - 8)); }

			// The low 32 bits hold the four lanes as bytes, blue lowest, which is a BGRA8 texel in
			// memory.
			QW_FORCEINLINE u32	PackLane0(SIMD::Int4 v)
			{
				using namespace SIMD;
				const Int4	words = PackSat16(v, v);
				return u32(IntLane0(PackSatU8(words, words)));
			}

			// The 2^bits entries between two endpoints (B, G, R, A lanes).
			void	Palette(const s32 e0[4], const s32 e1[4], u32 bits, bool floatWeights, u32 *out)
			{
				using namespace SIMD;
				const u32		count = 1u << bits;
				const Float4	a = IntToFloat(LoadInt(e0));
				const Float4	b = IntToFloat(LoadInt(e1));
				// The two forms can differ by one: from 0 to 255 with 2 bits, entry 1 is 85 here,
				// but (21 * 255 + 32) >> 6 = 84 with the integer weights.
				if (floatWeights)
				{
					const Float4	d = Sub(b, a);
					const float		*f = kFractions.m_Of[bits];
					for (u32 i = 0; i < count; ++i)
						out[i] = PackLane0(TruncToInt(Add(a, Mul(d, Splat(f[i])))));
					return;
				}
				// ((64 - w) * e0 + w * e1 + 32) >> 6, exact in floats.
				const u8		*weights = bits == 2 ? kWeights2 : kWeights3;
				const Float4	half = Splat(32.0f);
				const Float4	scale = Splat(1.0f / 64.0f);
				for (u32 i = 0; i < count; ++i)
				{
					const Float4	w = Splat(float(weights[i]));
					// At most 64 * 255 + 32 = 16352, a whole number a float holds exactly; scaling
					// by a power of two and truncating then equals the shift.
					const Float4	sum = Add(Add(Mul(Sub(Splat(64.0f), w), a), Mul(w, b)), half);
					out[i] = PackLane0(TruncToInt(Mul(sum, scale)));
				}
			}

			QW_FORCEINLINE u32	SubsetOf(u32 subsets, u32 partition, u32 texel)
			{
				// One bit per texel for two subsets, two bits per texel for three.
				if (subsets == 2)
					return (kBC7Partitions2[partition] >> texel) & 1;
				if (subsets == 3)
					return (kBC7Partitions3[partition] >> (2 * texel)) & 3;
				return 0;
			}

			// Each subset has one anchor texel, whose index is stored without its top bit because
			// that bit is 0. Texel 0 is the first subset's anchor.
			QW_FORCEINLINE bool	IsAnchor(u32 subsets, u32 partition, u32 texel)
			{
				if (texel == 0)
					return true;
				if (subsets == 2)
					return texel == kBC7Anchor2[partition];
				if (subsets == 3)
					return texel == kBC7Anchor3Second[partition] || texel == kBC7Anchor3Third[partition];
				return false;
			}
		}

		// Exchanges alpha with red, green or blue for rotation 1, 2 or 3; rotation 1 gives channel
		// 3 - 1 = 2, the red byte.
		void	_ApplyBC7Rotation(u8 texels[64], u32 rotation)
		{
			if (rotation == 0 || rotation > 3)
				return;
			// Red, green, blue are bytes 2, 1, 0.
			const u32	channel = 3 - rotation;
			for (u32 i = 0; i < 16; ++i)
			{
				u8	*t = texels + i * 4;
				const u8	alpha = t[3];
				t[3] = t[channel];
				t[channel] = alpha;
			}
		}

		void	_DecompressBC7Block(const u8 block[16], u8 texels[64])
		{
			// No mode bit in the first byte: the block becomes all zero, alpha included. This must
			// precede __builtin_ctz, whose result is undefined for 0.
			if (block[0] == 0)
			{
				memset(texels, 0, 64);
				return;
			}
			// The mode is the number of zero bits below the first set one: 0x40 gives mode 6, and
			// 7 bits are skipped.
			const u32	modeIndex = u32(__builtin_ctz(block[0]));
			const SMode	&mode = kModes[modeIndex];
			CBitReader	bits(block);
			bits.Skip(modeIndex + 1);
			const u32	partition = bits.Read(mode.m_PartitionBits);
			const u32	rotation = bits.Read(mode.m_RotationBits);
			const u32	indexSelection = bits.Read(mode.m_IndexSelectionBits);
			const u32	subsets = mode.m_Subsets;
			const u32	endpoints = subsets * 2;

			// Endpoints as stored: all reds, all greens, all blues, all alphas; kept
			// in the lanes' order (blue, green, red, alpha).
			QW_ALIGN(16) s32	ends[6][4];
			static const u8	kLane[3] = { 2, 1, 0 };
			for (u32 c = 0; c < 3; ++c)
			{
				for (u32 e = 0; e < endpoints; ++e)
					ends[e][kLane[c]] = s32(bits.Read(mode.m_ColorBits));
			}
			for (u32 e = 0; e < endpoints; ++e)
				ends[e][3] = mode.m_AlphaBits != 0 ? s32(bits.Read(mode.m_AlphaBits)) : 0;
			u32	colorBits = mode.m_ColorBits;
			u32	alphaBits = mode.m_AlphaBits;
			// A P-bit becomes the new lowest bit of each channel of its endpoint: 45 in 6 bits
			// with P-bit 1 becomes 91 in 7 bits, which Widen turns into 183.
			if (mode.m_EndpointPBits != 0 || mode.m_SharedPBits != 0)
			{
				u32	pBits[6];
				// A shared bit is read at the even endpoint and reused by the odd one. All P-bits
				// are read before any is applied, as they lie together ahead of the indices.
				for (u32 e = 0; e < endpoints; ++e)
					pBits[e] = mode.m_EndpointPBits != 0 ? bits.Read(1) : (e % 2 == 0 ? bits.Read(1) : pBits[e - 1]);
				for (u32 e = 0; e < endpoints; ++e)
				{
					for (u32 c = 0; c < 4; ++c)
						ends[e][c] = (ends[e][c] << 1) | s32(pBits[e]);
				}
				++colorBits;
				alphaBits += alphaBits != 0 ? 1 : 0;
			}
			for (u32 e = 0; e < endpoints; ++e)
			{
				for (u32 c = 0; c < 3; ++c)
					ends[e][c] = s32(Widen(u32(ends[e][c]), colorBits));
				// Without stored alpha this also overwrites the P-bit shifted into the alpha lane
				// above.
				ends[e][3] = alphaBits != 0 ? s32(Widen(u32(ends[e][3]), alphaBits)) : 255;
			}

			// The primary indices, then the secondary ones (modes 4 and 5).
			u8	primary[16];
			u8	secondary[16];
			for (u32 t = 0; t < 16; ++t)
				primary[t] = u8(bits.Read(mode.m_IndexBits - (IsAnchor(subsets, partition, t) ? 1 : 0)));
			const u32	secondaryBits = mode.m_SecondaryIndexBits;
			if (secondaryBits != 0)
			{
				// Only texel 0 is an anchor here, since both modes with secondary indices have a
				// single subset.
				for (u32 t = 0; t < 16; ++t)
					secondary[t] = u8(bits.Read(secondaryBits - (t == 0 ? 1 : 0)));
			}

			const bool	floatWeights = mode.m_FloatWeights != 0;
			if (secondaryBits == 0)
			{
				u32	palettes[3][16];
				for (u32 s = 0; s < subsets; ++s)
					Palette(ends[2 * s], ends[2 * s + 1], mode.m_IndexBits, floatWeights, palettes[s]);
				for (u32 t = 0; t < 16; ++t)
				{
					const u32	entry = palettes[SubsetOf(subsets, partition, t)][primary[t]];
					memcpy(texels + t * 4, &entry, 4);
				}
			}
			else
			{
				// One subset; colour and alpha each take one index set (mode 4's
				// selection bit exchanges them).
				const bool	swapped = indexSelection != 0;
				// The palette widths below must be exchanged along with the index sets: swapped in
				// mode 4, colour takes the 3-bit indices and alpha the 2-bit ones.
				const u8	*colorIndex = swapped ? secondary : primary;
				const u8	*alphaIndex = swapped ? primary : secondary;
				u32	colorPalette[8];
				u32	alphaPalette[8];
				Palette(ends[0], ends[1], swapped ? secondaryBits : mode.m_IndexBits, floatWeights, colorPalette);
				Palette(ends[0], ends[1], swapped ? mode.m_IndexBits : secondaryBits, floatWeights, alphaPalette);
				for (u32 t = 0; t < 16; ++t)
				{
					const u32	entry = (colorPalette[colorIndex[t]] & 0x00FFFFFFu) | (alphaPalette[alphaIndex[t]] & 0xFF000000u);
					memcpy(texels + t * 4, &entry, 4);
				}
			}
			// Done last, because endpoints and palettes are in the stored channel order. Modes
			// without rotation bits pass 0.
			_ApplyBC7Rotation(texels, rotation);
		}

		void	_DecompressBC7(void *dst, const void *src, u64 dstBytes, u64 srcBytes, const CImageMap &map)
		{
			QW_PROFILE_SCOPE("_DecompressBC7");
			WalkBlocks<16, 4>(static_cast<u8*>(dst), static_cast<const u8*>(src), dstBytes, srcBytes, map.m_Size, _DecompressBC7Block);
		}
	}
}
