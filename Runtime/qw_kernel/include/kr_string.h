// CString: the runtime's 8-bit text type, and CStringView, its non-owning form.
//
// A CString is one pointer to a shared, reference-counted CStringContainer;
// null is the empty string, so an empty CString costs nothing. Copies share the
// container (one atomic increment); a string about to be modified first makes
// its container private (copy on write), so a shared container is never
// written and strings sharing one may live in different threads. One CString
// object itself must not be modified by two threads at once.
//
// Storage: short texts live inline after the 32-byte container header (one
// allocation); a string that grows moves to an external buffer that later
// appends reuse and grow in steps of 256 bytes. Either way the text is 16-byte
// aligned, NUL-terminated, and zero up to the end of its 16-byte block, which
// lets the scanning routines read whole blocks. Lengths are limited to 30 bits.
//
// Allocation failures are results: constructors give the empty string;
// Append/Prepend/_Unshare return false and leave the string as it was.
//
// Formatting: Format() uses the C library's printf dialect under the "C"
// locale (at most 3198 characters); VFormat() uses the kernel's own engine
// (see kr_string_format.h), with no length limit.
//
// Equality, ordering and hashing treat a null string and an empty text alike;
// the hash of a CString equals the hash of a CStringView of the same text, so
// string-keyed THashMaps can be searched with views and plain C strings.
#pragma once

#include <cstdarg>

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_hash_murmur3.h"
#include "kr_containers_hash.h"
#include "kr_string_raw.h"

namespace Flarewisp
{
	class CString;

	//----------------------------------------------------------------------------

	class CStringView
	{
	public:
		constexpr CStringView() = default;
		constexpr CStringView(const char *data, u32 length) : m_Data(data), m_Length(length) {}
		CStringView(const char *text) : m_Data(text), m_Length(Strings::Length(text)) {}
		inline CStringView(const CString &string);

		const char	*Data() const { return m_Data; }
		u32			Length() const { return m_Length; }
		bool		Empty() const { return m_Length == 0; }
		char		operator[](u32 i) const { return m_Data[i]; }

		u32			Hash() const { return CRawHasher_Murmur3::HashBytes(m_Data, m_Length); }

		// Same length, same bytes; two empty views are equal whatever their pointers.
		bool		operator==(const CStringView &other) const;
		bool		operator!=(const CStringView &other) const { return !(*this == other); }

	private:
		const char	*m_Data = nullptr;
		u32			m_Length = 0;
	};

	//----------------------------------------------------------------------------
	// The shared body of a CString. Layout: reference-counting header (16 bytes),
	// length word, capacity, external text pointer; inline text starts at byte 32.

	class CStringContainer : public CRefCountedObject
	{
	public:
		static constexpr u32	kHeaderSize = 32;
		static constexpr u32	kLengthMask = 0x3FFFFFFFu;		// bits 0..29
		static constexpr u32	kReservedBit = 0x40000000u;		// kept by every length update
		static constexpr u32	kExternalBit = 0x80000000u;		// text lives in m_External
		static constexpr u32	kMaxLength = kLengthMask;

		// One allocation of header + text rounded up to the next 16-byte block. A
		// null text gives `length` zero characters. Null on failure or length 0.
		static CStringContainer	*AllocInline(const char *text, u32 length);
		// External buffer of (B rounded down to 16) + 16 bytes, B being the hint
		// or, when it is 0, max(length, 16). A hint below the length is raised to
		// it. The text (may be null: zeros) is copied. Null on failure.
		static CStringContainer	*AllocExternal(const char *text, u32 length, u32 capacityHint);
		// External container of a NUL-terminated text (null or empty: length 0),
		// capacity 32 below 16 characters, else floor(length / 16) * 16 + 16.
		static CStringContainer	*AllocExternalText(const char *text);

		~CStringContainer() override;

		u32			Length() const { return m_LengthWord & kLengthMask; }
		u32			LengthWord() const { return m_LengthWord; }
		bool		IsExternal() const { return (m_LengthWord & kExternalBit) != 0; }
		u32			Capacity() const { return IsExternal() ? m_Capacity : (Length() & ~15u) + 16; }
		const char	*Data() const { return IsExternal() ? m_External : _InlineText(); }
		char		*Data() { return IsExternal() ? m_External : _InlineText(); }

		// Stores n (the caller wrote the terminator at n) and zeroes the bytes
		// between it and the old length, keeping bits 30 and 31.
		void		SetLength(u32 n);
		void		RebuildLength();
		// External containers only: room for n characters and the terminator,
		// growing to roundup16(n) + 256 bytes (added bytes zeroed). False when the
		// reallocation fails (the text is unchanged) or for an inline container.
		bool		Reserve(u32 n);
		// Bytes held: 32 + capacity.
		u64			AllocatedSize() const;

		void		AddRef() const { _AddRef(); }
		void		Release() const { _RemoveRef(); }

	private:
		friend class CString;

		CStringContainer(u32 lengthWord, u32 capacity, char *external) : m_LengthWord(lengthWord), m_Capacity(capacity), m_External(external) { m_BaseWord = 0; }

		char		*_InlineText() const { return reinterpret_cast<char*>(const_cast<CStringContainer*>(this)) + kHeaderSize; }
		static CStringContainer	*_AllocExternalUninit(u32 length, u32 capacityHint);
		// A longer length: the bytes past the old terminator are already zero.
		void		_StoreLongerLength(u32 n) { m_LengthWord = (m_LengthWord & ~kLengthMask) | n; }

		u32			m_LengthWord;
		u32			m_Capacity;
		char		*m_External;
	};

	static_assert(sizeof(CStringContainer) == CStringContainer::kHeaderSize, "inline text starts right after the header");

	//----------------------------------------------------------------------------

	class CString
	{
	public:
		// The shared empty string (always null), for functions that return a
		// string by reference and have none.
		static const CString	s_Empty;

		constexpr CString() = default;
		CString(const char *text);
		CString(const CString &other) : m_Container(other.m_Container) { if (m_Container != nullptr) m_Container->AddRef(); }
		CString(CString &&other) : m_Container(other.m_Container) { other.m_Container = nullptr; }
		explicit CString(CStringView view);
		~CString() { if (m_Container != nullptr) m_Container->Release(); }

		CString	&operator=(const CString &other);
		CString	&operator=(CString &&other);
		CString	&operator=(const char *text) { return *this = CString(text); }

		// Length 0 gives null; a null text gives `length` zero characters.
		static CString	FromBuffer(const char *text, u32 length);
		// Null when the text is null, starts with NUL, or the length is 0.
		static CString	FromRange(const char *text, u32 length);
		// Characters [start, end); null when start == end; null text gives zeros.
		static CString	FromSubRange(const char *text, u32 start, u32 end);
		// Takes over a container whose reference the caller holds.
		static CString	FromContainer(CStringContainer *container) { CString s; s.m_Container = container; return s; }

		// C library printf dialect, "C" locale, output cut at 3198 characters.
		static CString	Format(const char *format, ...) QW_PRINTF_FORMAT(1, 2);
		// The kernel's formatting engine, no length limit.
		static CString	VFormat(const char *format, va_list args) QW_PRINTF_FORMAT(1, 0);

		const char		*Data() const { return m_Container != nullptr ? m_Container->Data() : nullptr; }
		// Never null: "" for the empty string.
		const char		*Str() const { const char *d = Data(); return d != nullptr ? d : ""; }
		u32				Length() const { return m_Container != nullptr ? m_Container->Length() : 0; }
		bool			Empty() const { const char *d = Data(); return d == nullptr || d[0] == '\0'; }
		CStringView		View() const { return m_Container != nullptr ? CStringView(m_Container->Data(), m_Container->Length()) : CStringView(); }
		CStringContainer	*Container() const { return m_Container; }
		u32				Hash() const { return View().Hash(); }

		// Makes a shared container private (an inline copy of the same length; a
		// shared empty container becomes null). False when the copy could not be
		// allocated: the string is left as it was.
		bool			_Unshare();
		// Unshares and returns the writable text; null for the empty string or
		// when unsharing failed.
		char			*RawDataForWriting();
		// (writable pointer, length), or (null, 0).
		CStringView		RawViewForWriting();
		// After raw writes: the length becomes the position of the first NUL
		// (within the old length) and the bytes up to the old length are zeroed.
		void			RebuildAfterRawModification();

		// Private string: keeps its buffer, zeroes the text, length 0. Shared
		// string: drops its reference and becomes null.
		void			Clear();

		// Appending and prepending. False (string unchanged) when memory runs
		// out or the result would exceed the 30-bit length; the text may point
		// into the string itself.
		bool			Append(const char *text, u32 length);
		bool			AppendString(const CString &other);
		bool			AppendCStr(const char *text);
		bool			AppendN(const char *text, u32 length);
		bool			Prepend(const char *text, u32 length);
		bool			PrependString(const CString &other);
		bool			PrependCStr(const char *text);
		bool			PrependN(const char *text, u32 length);

		CString			&operator+=(const CString &other) { AppendString(other); return *this; }
		CString			&operator+=(const char *text) { AppendCStr(text); return *this; }
		CString			&operator+=(CStringView view) { AppendN(view.Data(), view.Length()); return *this; }

		// Comparison. Null and empty are equal; ignoreCase folds ASCII only.
		bool			Equals(const char *text, bool ignoreCase = false) const;
		bool			Equals(CStringView view, bool ignoreCase = false) const;
		bool			Equals(const CString &other, bool ignoreCase = false) const;
		bool			operator==(const CString &other) const { return Equals(other, false); }
		bool			operator!=(const CString &other) const { return !Equals(other, false); }
		bool			operator==(CStringView view) const;
		bool			operator!=(CStringView view) const { return !(*this == view); }
		bool			operator==(const char *text) const { return Equals(text, false); }
		bool			operator!=(const char *text) const { return !Equals(text, false); }

		// Null is smaller than anything else; otherwise length(left) + 1 bytes of
		// the left text (terminator included) against the right, unsigned.
		bool			LessThan(const CString &other, bool ignoreCase = false) const;
		bool			operator<(const CString &other) const { return LessThan(other, false); }
		bool			operator>(const CString &other) const { return other.LessThan(*this, false); }
		bool			operator<(const char *text) const;
		bool			operator>(const char *text) const;

	private:
		bool			_AppendGeneral(const char *text, u32 length);
		bool			_AppendSlow(const char *text, u32 length);
		void			_Replace(CStringContainer *container);
		bool			_ReplaceWith(CStringContainer *fresh);	// false, and nothing changes, when fresh is null

		CStringContainer	*m_Container = nullptr;
	};

	static_assert(sizeof(CString) == sizeof(void*));

	inline CStringView::CStringView(const CString &string) : CStringView(string.View()) {}

	inline CString	operator+(const CString &a, const CString &b) { CString r(a); r.AppendString(b); return r; }
	inline CString	operator+(const CString &a, const char *b) { CString r(a); r.AppendCStr(b); return r; }
	inline CString	operator+(const char *a, const CString &b) { CString r(b); r.PrependCStr(a); return r; }

	//----------------------------------------------------------------------------
	// String keys of THashMap: a CString key is found by CString, CStringView or
	// a NUL-terminated text.

	template<>
	struct TTypeHasher<CString>
	{
		static u32	Hash(const CString &key) { return key.Hash(); }
		static u32	Hash(CStringView view) { return view.Hash(); }
		static u32	Hash(const char *text) { return CStringView(text).Hash(); }
		static bool	Equal(const CString &key, const CString &other) { return key == other; }
		static bool	Equal(const CString &key, CStringView view) { return key.View() == view; }
		static bool	Equal(const CString &key, const char *text) { return key.View() == CStringView(text); }
	};

	template<>
	struct TTypeHasher<CStringView>
	{
		static u32	Hash(CStringView view) { return view.Hash(); }
		static u32	Hash(const CString &key) { return key.Hash(); }
		static bool	Equal(CStringView key, CStringView other) { return key == other; }
	};

	// A CString is one pointer to its shared container: arrays of them grow by
	// plain reallocation.
	template<>
	struct TIsBitwiseRelocatable<CString> { static constexpr bool value = true; };
}
