// FastLZ block codec, levels 1 and 2 (the stream format is described in kr_fastlz.h).
//
// The compressor is a greedy single-probe LZ77: one hash table of the last
// position seen for each 3-byte sequence, no chains. It never stops on a bad
// input and needs no bounds checks on the output beyond the documented bound.
// The decompressor treats its input as hostile: every read and every write is
// checked against its buffer before it happens.
#include "kr_fastlz.h"

#include "kr_types.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kHashLog = 13;
		constexpr u32	kHashSize = 1u << kHashLog;
		constexpr u32	kMaxLiteralRun = 32;
		constexpr u32	kLevel1MaxDistance = 8192;			// offset field of 13 bits, distance = offset + 1
		constexpr u32	kLevel2NearOffsets = 8191;			// offsets 0..8190 are near, 8191 marks a far match
		constexpr u32	kLevel2MaxDistance = kLevel2NearOffsets + 65535 + 1;
		constexpr u32	kLevel1MaxMatch = 7 + 255 + 2;		// one extension byte

		QW_FORCEINLINE u32	Read24(const u8 *p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16); }
		QW_FORCEINLINE u64	Read64(const u8 *p) { u64 v; memcpy(&v, p, 8); return v; }
		QW_FORCEINLINE u32	HashOf(u32 seq) { return (seq * 2654435761u) >> (32 - kHashLog); }

		// Length of the common run of ref and ip, starting `from` bytes in, ip not reaching end.
		QW_FORCEINLINE u32	MatchLength(const u8 *ref, const u8 *ip, const u8 *end, u32 from)
		{
			u32	len = from;
			while (ip + len + 8 <= end)
			{
				const u64	diff = Read64(ref + len) ^ Read64(ip + len);
				if (diff != 0)
					return len + u32(__builtin_ctzll(diff) >> 3);
				len += 8;
			}
			while (ip + len < end && ref[len] == ip[len])
				++len;
			return len;
		}

		QW_FORCEINLINE u8	*EmitLiterals(u8 *op, const u8 *from, const u8 *to)
		{
			while (from < to)
			{
				const u32	run = u32(to - from) < kMaxLiteralRun ? u32(to - from) : kMaxLiteralRun;
				*op++ = u8(run - 1);
				memcpy(op, from, run);
				op += run;
				from += run;
			}
			return op;
		}

		// One match instruction of `len` bytes (>= 3) at offset `ofs` (distance - 1).
		template<int _Level>
		QW_FORCEINLINE u8	*EmitMatch(u8 *op, u32 len, u32 ofs)
		{
			const u32	code = len - 2;
			if (_Level == 1)
			{
				if (code < 7)
					*op++ = u8((code << 5) | (ofs >> 8));
				else
				{
					*op++ = u8((7u << 5) | (ofs >> 8));
					*op++ = u8(code - 7);
				}
				*op++ = u8(ofs & 255);
				return op;
			}
			const bool	far = ofs >= kLevel2NearOffsets;
			const u32	high = far ? 31u : (ofs >> 8);
			if (code < 7)
				*op++ = u8((code << 5) | high);
			else
			{
				*op++ = u8((7u << 5) | high);
				u32	rest = code - 7;
				for (; rest >= 255; rest -= 255)
					*op++ = 255;
				*op++ = u8(rest);
			}
			if (far)
			{
				const u32	d = ofs - kLevel2NearOffsets;
				*op++ = 255;
				*op++ = u8(d >> 8);
				*op++ = u8(d & 255);
			}
			else
				*op++ = u8(ofs & 255);
			return op;
		}

		template<int _Level>
		int		Compress(const u8 *input, u32 length, u8 *output)
		{
			const u8	*ipEnd = input + length;
			u8			*op = output;
			if (length < 13)
			{
				// Too short for the match search margins: literals only.
				op = EmitLiterals(op, input, ipEnd);
			}
			else
			{
				u32			htab[kHashSize];
				memset(htab, 0, sizeof(htab));
				const u8	*ipLimit = ipEnd - 12;		// the tail stays literal
				const u32	maxDistance = _Level == 1 ? kLevel1MaxDistance : kLevel2MaxDistance;
				const u8	*anchor = input;
				const u8	*ip = input;
				while (ip < ipLimit)
				{
					const u32	seq = Read24(ip);
					const u32	h = HashOf(seq);
					const u8	*ref = input + htab[h];
					htab[h] = u32(ip - input);
					const u32	distance = u32(ip - ref);
					if (distance == 0 || distance > maxDistance || Read24(ref) != seq)
					{
						++ip;
						continue;
					}
					const bool	far = _Level == 2 && distance - 1 >= kLevel2NearOffsets;
					if (far && (ref[3] != ip[3] || ref[4] != ip[4]))	// a far match costs 4 bytes: only worth it from 5
					{
						++ip;
						continue;
					}
					u32		len = MatchLength(ref, ip, ipEnd, far ? 5 : 3);
					op = EmitLiterals(op, anchor, ip);
					ip += len;
					if (_Level == 1)
					{
						while (len > kLevel1MaxMatch)
						{
							const u32	chunk = len - kLevel1MaxMatch >= 3 ? kLevel1MaxMatch : len - 3;
							op = EmitMatch<1>(op, chunk, distance - 1);
							len -= chunk;
						}
					}
					op = EmitMatch<_Level>(op, len, distance - 1);
					anchor = ip;
					// Seed the table with the positions just before the new one, so
					// that repeats of the match's tail are found.
					if (ip < ipLimit)
					{
						htab[HashOf(Read24(ip - 2))] = u32(ip - 2 - input);
						htab[HashOf(Read24(ip - 1))] = u32(ip - 1 - input);
					}
				}
				op = EmitLiterals(op, anchor, ipEnd);
			}
			output[0] |= u8((_Level - 1) << 5);
			return int(op - output);
		}
	}
}

using namespace Flarewisp;

extern "C" int	fastlz_compress_level(int level, const void *input, int length, void *output)
{
	if (length <= 0 || input == nullptr || output == nullptr)
		return 0;
	if (level == 1)
		return Compress<1>(static_cast<const u8*>(input), u32(length), static_cast<u8*>(output));
	if (level == 2)
		return Compress<2>(static_cast<const u8*>(input), u32(length), static_cast<u8*>(output));
	return 0;
}

extern "C" int	fastlz_decompress(const void *input, int length, void *output, int maxout)
{
	if (length <= 0 || maxout < 0 || input == nullptr || (output == nullptr && maxout != 0))
		return 0;
	const u8	*ip = static_cast<const u8*>(input);
	const u8	*ipEnd = ip + length;
	u8			*opStart = static_cast<u8*>(output);
	u8			*op = opStart;
	u8			*opEnd = opStart + maxout;
	const u32	level = (ip[0] >> 5) + 1;
	if (level != 1 && level != 2)
		return 0;
	u32			ctrl = *ip++ & 31;
	for (;;)
	{
		if (ctrl >= 32)
		{
			u64		len = (ctrl >> 5) - 1;
			u32		ofs = (ctrl & 31) << 8;
			if (len == 6)
			{
				if (level == 1)
				{
					if (ip >= ipEnd)
						return 0;
					len += *ip++;
				}
				else
				{
					u32	code;
					do
					{
						if (ip >= ipEnd || len > u64(opEnd - op))
							return 0;
						code = *ip++;
						len += code;
					} while (code == 255);
				}
			}
			if (ip >= ipEnd)
				return 0;
			const u32	low = *ip++;
			ofs += low;
			if (level == 2 && low == 255 && (ctrl & 31) == 31)
			{
				if (ipEnd - ip < 2)
					return 0;
				ofs = ((u32(ip[0]) << 8) | ip[1]) + kLevel2NearOffsets;
				ip += 2;
			}
			len += 3;
			const u64	distance = u64(ofs) + 1;
			if (distance > u64(op - opStart) || len > u64(opEnd - op))
				return 0;
			const u8	*ref = op - distance;
			if (distance >= len)
				memcpy(op, ref, len);
			else
			{
				for (u64 i = 0; i < len; ++i)
					op[i] = ref[i];
			}
			op += len;
		}
		else
		{
			const u32	run = ctrl + 1;
			if (u64(ipEnd - ip) < run || u64(opEnd - op) < run)
				return 0;
			memcpy(op, ip, run);
			ip += run;
			op += run;
		}
		if (ip >= ipEnd)
			break;
		ctrl = *ip++;
	}
	return int(op - opStart);
}
