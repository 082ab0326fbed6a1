// Published digests: CRC-32 (reflected polynomial 0xEDB88320, the CRC of zlib
// and PNG), MD5 (RFC 1321) and SHA-1 (FIPS 180-1).
//
// The contexts are plain values owned by their callers; every routine works on
// its arguments and read-only tables, so any number of threads may hash at once.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace CRC32
	{
		// 256 reflected entries followed by the polynomial they were built from.
		struct STable
		{
			u32	m_Entries[256];
			u32	m_Polynomial;
		};
		static_assert(sizeof(STable) == 1028);

		// The table of 0xEDB88320.
		const STable	&DefaultTable();

		// CRC of the bytes, continuing from `initial` (0 starts a new CRC; the CRC
		// of a first part continues into the second). Null table: the default one.
		u32		Compute(const void *data, u32 count, u32 initial = 0, const STable *table = nullptr);

		// A new table for any reflected polynomial (16-byte aligned, from the
		// kernel allocator; the caller frees it with Mem::_RawFree). Null on failure.
		STable	*BuildTable(u32 polynomial);
	}

	struct SDigest128
	{
		u8		m_Bytes[16];
		void	Clear();
		bool	Equal(const SDigest128 &other) const;
	};

	struct SDigest160
	{
		u8		m_Bytes[20];
		void	Clear();
		bool	Equal(const SDigest160 &other) const;
	};

	class CMD5
	{
	public:
		void	Init();
		// Null data or count 0 does nothing.
		void	Update(const void *data, u32 count);
		// Pads, writes the digest; the context must be Init()ed before reuse.
		void	Finalize(SDigest128 &out);
		// Runs the compression over bytes / 64 whole blocks (any alignment).
		void	Transform(const void *blocks, u32 bytes);

		static void	Compute(SDigest128 &out, const void *data, u32 count);

	private:
		u8		m_Block[64];
		[[maybe_unused]] u8	m_Reserved[8];
		u32		m_BitCountLow;
		u32		m_BitCountHigh;
		u32		m_State[4];
	};
	static_assert(sizeof(CMD5) == 96);

	class CSHA1
	{
	public:
		void	Init();
		void	Update(const void *data, u32 count);
		void	Finalize(SDigest160 &out);
		// Compresses the block collected in the schedule's first 16 words.
		void	Transform();

		static void	Compute(SDigest160 &out, const void *data, u32 count);

	private:
		void	_AddByte(u8 byte);

		u32		m_W[80];
		u32		m_H[5];
		u32		m_BlockIndex;
		u32		m_BitCountHigh;
		u32		m_BitCountLow;
	};
	static_assert(sizeof(CSHA1) == 352);
}
