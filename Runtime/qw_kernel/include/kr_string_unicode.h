// CStringUnicode: the runtime's UTF-16 string, for the texts users see.
//
// Same shape as CString: one pointer to a shared, reference-counted
// CStringUnicodeContainer, null for the empty string, copy on write, inline or
// external storage (16-byte aligned code units, zero past the terminator up to
// the end of the 16-byte block). Lengths count UTF-16 code units, 30 bits.
//
// Conversions:
// - FromAscii: one unit per byte; bytes from 0x80 become '?'.
// - FromUTF8: validating decoder (overlong two- and four-byte forms accepted,
//   a few surrogate and non-character values refused, truncated or stray bytes
//   refused); any invalid input gives the empty string, never a partial one.
// - FromUTF16 / FromUTF32: no validation; code points from 0x10000 become
//   surrogate pairs built from their low 20 bits.
// - ToAscii / ToUTF8 / ToUTF32: an unpaired high surrogate gives an empty
//   result; ToAscii writes one '?' per non-ASCII unit or valid pair.
//
// Allocation failures give the empty string.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_string.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	class CStringUnicodeView
	{
	public:
		constexpr CStringUnicodeView() = default;
		constexpr CStringUnicodeView(const u16 *data, u32 count) : m_Data(data), m_Count(count) {}

		const u16	*Data() const { return m_Data; }
		u32			Count() const { return m_Count; }
		bool		Empty() const { return m_Count == 0; }
		u16			operator[](u32 i) const { return m_Data[i]; }

	private:
		const u16	*m_Data = nullptr;
		u32			m_Count = 0;
	};

	// Header: reference-counting part (16 bytes, the length word in its spare
	// word), external buffer pointer, capacity in bytes; inline units at byte 32.
	class CStringUnicodeContainer : public CRefCountedObject
	{
	public:
		static constexpr u32	kHeaderSize = 32;
		static constexpr u32	kLengthMask = 0x3FFFFFFFu;
		static constexpr u32	kExternalBit = 0x80000000u;

		// Null (for count 0 too) on failure. A null source gives zero units.
		static CStringUnicodeContainer	*AllocInline(const u16 *units, u32 count);
		// Capacity roundup16(2 * count + 2) bytes; count 0 gives an empty one.
		static CStringUnicodeContainer	*AllocExternal(const u16 *units, u32 count);

		~CStringUnicodeContainer() override;

		u32			Length() const { return m_BaseWord & kLengthMask; }
		bool		IsExternal() const { return (m_BaseWord & kExternalBit) != 0; }
		u32			CapacityBytes() const { return IsExternal() ? m_Capacity : ((Length() * 2) & ~15u) + 16; }
		const u16	*Data() const { return IsExternal() ? m_External : _Inline(); }
		u16			*Data() { return IsExternal() ? m_External : _Inline(); }
		u64			AllocatedSize() const { return kHeaderSize + u64(CapacityBytes()); }

		// The caller wrote the terminator at n; zeroes the units up to the old length.
		void		SetLength(u32 n);
		void		RebuildLength();
		// External only: room for n units and the terminator (grows to
		// (2n + 272) rounded down to 16 bytes). False when inline or on failure.
		bool		Reserve(u32 n);

		void		AddRef() const { _AddRef(); }
		void		Release() const { _RemoveRef(); }

	private:
		friend class CStringUnicode;
		CStringUnicodeContainer(u32 lengthWord, u16 *external, u32 capacity) : m_External(external), m_Capacity(capacity) { m_BaseWord = lengthWord; }
		u16			*_Inline() const { return reinterpret_cast<u16*>(reinterpret_cast<u8*>(const_cast<CStringUnicodeContainer*>(this)) + kHeaderSize); }

		u16			*m_External;
		u32			m_Capacity;
	};
	static_assert(sizeof(CStringUnicodeContainer) == CStringUnicodeContainer::kHeaderSize);

	class CStringUnicode
	{
	public:
		static const CStringUnicode	s_Empty;

		constexpr CStringUnicode() = default;
		CStringUnicode(const CStringUnicode &other) : m_Container(other.m_Container) { if (m_Container != nullptr) m_Container->AddRef(); }
		CStringUnicode(CStringUnicode &&other) : m_Container(other.m_Container) { other.m_Container = nullptr; }
		~CStringUnicode() { if (m_Container != nullptr) m_Container->Release(); }
		CStringUnicode	&operator=(const CStringUnicode &other);
		CStringUnicode	&operator=(CStringUnicode &&other);

		static CStringUnicode	FromContainer(CStringUnicodeContainer *c) { CStringUnicode s; s.m_Container = c; return s; }

		// Length 0: NUL-terminated, measured.
		static CStringUnicode	FromAscii(const char *text, u32 length = 0);
		// Length 0 gives the empty string.
		static CStringUnicode	FromUTF8(const char *text, u32 length);
		static CStringUnicode	FromUTF8(const char *text);
		static CStringUnicode	FromUTF16(const u16 *units);
		// A null source gives `count` zero units.
		static CStringUnicode	FromUTF16(const u16 *units, u32 count);
		static CStringUnicode	FromUTF32(const u32 *codePoints);
		static CStringUnicode	FromUTF32(const u32 *codePoints, u32 count);
		static CStringUnicode	Concat(CStringUnicodeView a, CStringUnicodeView b);

		CString		ToAscii() const;
		CString		ToUTF8() const;
		// False when the array cannot be resized (it is then empty).
		bool		ToUTF32(TArray<u32> &out) const;

		const u16	*Data() const { return m_Container != nullptr ? m_Container->Data() : nullptr; }
		u32			Length() const { return m_Container != nullptr ? m_Container->Length() : 0; }
		bool		Empty() const { return m_Container == nullptr || m_Container->Data()[0] == 0; }
		CStringUnicodeView	View() const { return CStringUnicodeView(Data(), Length()); }
		CStringUnicodeContainer	*Container() const { return m_Container; }
		u64			AllocatedSize() const { return m_Container != nullptr ? m_Container->AllocatedSize() : 0; }

		bool		_Unshare();
		u16			*RawDataForWriting();
		void		RebuildAfterRawModification();
		void		Clear();

		// Out of memory leaves the string empty; the source may lie in the string.
		void		Append(CStringUnicodeView units);
		void		AppendString(const CStringUnicode &other);
		void		AppendWide(const u32 *codePoints);
		void		Prepend(CStringUnicodeView units);
		void		PrependString(const CStringUnicode &other);
		void		PrependWide(const u32 *codePoints);
		// Joins a path component with exactly one '/'.
		void		JoinPath(CStringUnicodeView component);
		void		JoinPath(const CStringUnicode &component) { JoinPath(component.View()); }

		// Units [start, end); null when start >= end or end > length.
		CStringUnicode	Extract(u32 start, u32 end) const;

		bool		operator==(const CStringUnicode &other) const;
		bool		operator!=(const CStringUnicode &other) const { return !(*this == other); }
		// Against NUL-terminated code points, decoding surrogate pairs.
		bool		Equals(const u32 *codePoints) const;
		// Null first; otherwise the stored bytes (low byte first) of min + 1 units.
		bool		operator<(const CStringUnicode &other) const;
		bool		operator>(const CStringUnicode &other) const { return other < *this; }

	private:
		void		_Assign(CStringUnicodeContainer *c) { if (m_Container != nullptr) m_Container->Release(); m_Container = c; }

		CStringUnicodeContainer	*m_Container = nullptr;
	};
}
