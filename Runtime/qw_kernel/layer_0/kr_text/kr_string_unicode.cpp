/*
 * Builds, converts and edits reference-counted strings of 16-bit units. A CStringUnicode holds
 * either no container or a counted CStringUnicodeContainer, whose units lie inline with the header
 * or in a separate external buffer. The From functions fill a fresh inline container and wrap it
 * with FromContainer; the To functions walk the units as code points. Writers go through _Unshare
 * or build a new container, so other holders of the old one see no change. Append moves a
 * non-empty string to external storage, which later appends can grow. Bad input or a failed
 * allocation generally shows as an empty string, not as an error code.
 */
#include "kr_string_unicode.h"
#include "kr_mem.h"

#include <cstring>
#include <new>

namespace Flarewisp
{
	const CStringUnicode	CStringUnicode::s_Empty;

	namespace
	{
		// The length shares m_BaseWord with the external flag, so the mask is also the largest
		// length a container can record.
		constexpr u32	kMaxLength = CStringUnicodeContainer::kLengthMask;

		QW_FORCEINLINE bool	_IsHigh(u32 u) { return u >= 0xD800 && u <= 0xDBFF; }
		QW_FORCEINLINE bool	_IsLow(u32 u) { return u >= 0xDC00 && u <= 0xDFFF; }
		// Works in 64 bits before narrowing. Ten units need 22 bytes with their terminator, which
		// gives 32.
		QW_FORCEINLINE u32	_RoundUp16(u64 v) { return u32((v + 15) & ~u64(15)); }

		// Hands each code point to `visit` until it returns false. A high surrogate
		// without a low one after it ends the walk with false; a lone low surrogate
		// passes through as itself.
		template<typename F>
		QW_FORCEINLINE bool	_ForEachCodePoint(const u16 *s, u32 len, F &&visit)
		{
			for (u32 i = 0; i < len; ++i)
			{
				u32	u = s[i];
				if (_IsHigh(u))
				{
					if (i + 1 >= len || !_IsLow(s[i + 1]))
						return false;
					// The pre-increment also consumes the low unit. D83D DE00 gives 0x10000 +
					// 0xF400 + 0x200 = 0x1F600.
					u = 0x10000 + ((u & 0x3FF) << 10) + (s[++i] & 0x3FF);
				}
				if (!visit(u))
					return false;
			}
			return true;
		}

		// Values the decoder refuses among the three-byte forms.
		QW_FORCEINLINE bool	_IsRefused(u32 u)
		{
			switch (u)
			{
			case 0xD800: case 0xDB7F: case 0xDB80: case 0xDBFF: case 0xDC00: case 0xDF80: case 0xDFFF: case 0xFFFE: case 0xFFFF:
				return true;
			default:
				return false;
			}
		}

		// Counts the 16-bit units the code points need. The sum is kept in 64 bits, and a result
		// over the limit becomes kMaxLength + 1, a value that AllocInline and AppendWide both
		// refuse.
		u32	_WideUnits(const u32 *cp, u32 count)
		{
			u64	n = 0;
			for (u32 i = 0; i < count; ++i)
				n += cp[i] >= 0x10000 ? 2 : 1;
			return n > kMaxLength ? kMaxLength + 1 : u32(n);
		}

		u32	_WideLength(const u32 *cp)
		{
			u32	n = 0;
			if (cp != nullptr)
				while (cp[n] != 0)
					++n;
			return n;
		}

		// Checks no bounds: dst must have room for the number of units _WideUnits gives for the
		// same input. No terminator is written either; AllocInline has already zeroed one.
		void	_EncodeWide(u16 *dst, const u32 *cp, u32 count)
		{
			for (u32 i = 0; i < count; ++i)
			{
				const u32	v = cp[i];
				if (v < 0x10000)
					*dst++ = u16(v);
				else
				{
					*dst++ = u16((((v - 0x10000) >> 10) & 0x3FF) | 0xD800);
					*dst++ = u16((v & 0x3FF) | 0xDC00);
				}
			}
		}
	}

	//----------------------------------------------------------------------------

	CStringUnicodeContainer	*CStringUnicodeContainer::AllocInline(const u16 *units, u32 count)
	{
		if (count == 0 || count > kMaxLength)
			return nullptr;
		// Start of the last 16-byte block, which is allocated on top of the full blocks and so has
		// room for the terminator. Seven units take 14 bytes and leave 2 zero bytes in one block;
		// eight fill a block, and a second, all zero, follows.
		const u32	blockStart = (count * 2) & ~15u;
		void		*mem = Mem::_RawAlloc(u64(kHeaderSize) + blockStart + 16, 16, Mem::Alloc_Default, Mem::AllocFlag_Object);
		if (mem == nullptr)
			return nullptr;
		CStringUnicodeContainer	*c = new (mem) CStringUnicodeContainer(count, nullptr, 0);
		u8	*data = reinterpret_cast<u8*>(c->_Inline());
		// Must come before the copy, since the last units may lie in this same block.
		memset(data + blockStart, 0, 16);
		if (units != nullptr)
			memcpy(data, units, count * 2u);
		else
			memset(data, 0, count * 2u);
		// The caller receives the container with this one reference and has to hand it on or
		// release it.
		c->_AddRef();
		return c;
	}

	// Unlike AllocInline, this accepts a count of 0 and gives an empty container with a buffer
	// that can grow.
	CStringUnicodeContainer	*CStringUnicodeContainer::AllocExternal(const u16 *units, u32 count)
	{
		if (count > kMaxLength)
			return nullptr;
		const u32	capacity = _RoundUp16(u64(count) * 2 + 2);
		u16			*buffer = static_cast<u16*>(Mem::_RawAlloc(capacity, 16));
		if (buffer == nullptr)
			return nullptr;
		void		*mem = Mem::_RawAlloc(sizeof(CStringUnicodeContainer), 16, Mem::Alloc_Default, Mem::AllocFlag_Object);
		if (mem == nullptr)
		{
			// No container owns the buffer yet, so it has to be freed by hand here.
			Mem::_RawFree(buffer);
			return nullptr;
		}
		memset(buffer, 0, capacity);
		if (units != nullptr)
			memcpy(buffer, units, count * 2u);
		CStringUnicodeContainer	*c = new (mem) CStringUnicodeContainer(count | kExternalBit, buffer, capacity);
		c->_AddRef();
		return c;
	}

	CStringUnicodeContainer::~CStringUnicodeContainer()
	{
		if (IsExternal() && m_External != nullptr)
			Mem::_RawFree(m_External);
	}

	// Meant for shrinking: it zeroes the units that are cut off, so no old text stays behind the
	// new end. It does not check capacity, so a larger n needs storage that is already there.
	void	CStringUnicodeContainer::SetLength(u32 n)
	{
		const u32	old = Length();
		u16			*d = Data();
		for (u32 i = n + 1; i < old; ++i)
			d[i] = 0;
		if (n < old)
			d[n] = 0;
		m_BaseWord = (m_BaseWord & ~kLengthMask) | n;
	}

	// Cuts the length at the first zero unit. The scan stops at the recorded length, so this can
	// shorten a string but never lengthen it.
	void	CStringUnicodeContainer::RebuildLength()
	{
		const u32	old = Length();
		const u16	*d = Data();
		u32			n = 0;
		while (n < old && d[n] != 0)
			++n;
		SetLength(n);
	}

	bool	CStringUnicodeContainer::Reserve(u32 n)
	{
		if (!IsExternal() || n > kMaxLength)
			return false;
		if (u64(m_Capacity) >= u64(n) * 2 + 2)
			return true;
		// Leaves spare room so that a run of small appends does not reallocate each time. For n =
		// 100 the need is 202 bytes and the buffer gets 464.
		const u32	capacity = u32((u64(n) * 2 + 272) & ~u64(15));
		u16			*buffer = static_cast<u16*>(Mem::_RawRealloc(m_External, capacity, 16));
		if (buffer == nullptr)
			return false;
		// Still uses the old m_Capacity to find where the new bytes begin, so the field may be
		// updated only after this.
		memset(reinterpret_cast<u8*>(buffer) + m_Capacity, 0, capacity - m_Capacity);
		m_External = buffer;
		m_Capacity = capacity;
		return true;
	}

	//----------------------------------------------------------------------------

	CStringUnicode	&CStringUnicode::operator=(const CStringUnicode &other)
	{
		if (other.m_Container != m_Container)
		{
			// The new reference is taken before _Assign lets go of the old container, which might
			// hold the last link to the new one.
			if (other.m_Container != nullptr)
				other.m_Container->AddRef();
			_Assign(other.m_Container);
		}
		return *this;
	}

	CStringUnicode	&CStringUnicode::operator=(CStringUnicode &&other)
	{
		if (this != &other)
		{
			_Assign(other.m_Container);
			// The reference has moved to this string; clearing the source keeps it from being
			// released twice.
			other.m_Container = nullptr;
		}
		return *this;
	}

	CStringUnicode	CStringUnicode::FromAscii(const char *text, u32 length)
	{
		if (text == nullptr)
			return CStringUnicode();
		// A length of 0 means text is zero-terminated and gets measured. Bytes of 0x80 and above
		// each become '?'.
		if (length == 0)
			length = Strings::Length(text);
		CStringUnicodeContainer	*c = CStringUnicodeContainer::AllocInline(nullptr, length);
		if (c == nullptr)
			return CStringUnicode();
		u16	*d = c->Data();
		for (u32 i = 0; i < length; ++i)
			d[i] = u8(text[i]) < 0x80 ? u16(u8(text[i])) : u16('?');
		return FromContainer(c);
	}

	CStringUnicode	CStringUnicode::FromUTF8(const char *text) { return FromUTF8(text, Strings::Length(text)); }

	CStringUnicode	CStringUnicode::FromUTF8(const char *text, u32 length)
	{
		if (text == nullptr || length == 0)
			return CStringUnicode();
		// One unit per input byte is always enough: forms of one to three bytes give one unit, and
		// the four-byte form gives two.
		CStringUnicodeContainer	*c = CStringUnicodeContainer::AllocInline(nullptr, length);
		if (c == nullptr)
			return CStringUnicode();
		const u8	*p = reinterpret_cast<const u8*>(text);
		const u8	*end = p + length;
		u16			*d = c->Data();
		u32			n = 0;
		// Reads k continuation bytes after the lead byte at p, adding six bits from each to value.
		// It moves p only on success, and fails if the input ends early or a byte is not of the
		// form 10xxxxxx. E2 82 AC starts with value 2 and ends with 0x20AC.
		auto		cont = [&](u32 k, u32 &value) -> bool
		{
			if (end - p <= s64(k))
				return false;
			for (u32 i = 1; i <= k; ++i)
			{
				if ((p[i] & 0xC0) != 0x80)
					return false;
				value = (value << 6) | (p[i] & 0x3F);
			}
			p += k + 1;
			return true;
		};
		bool	ok = true;
		while (ok && p < end)
		{
			const u8	b = *p;
			u32			v;
			if (b < 0x80)
			{
				d[n++] = b;
				++p;
			}
			else if ((b & 0xE0) == 0xC0)
			{
				v = b & 0x1F;
				if ((ok = cont(1, v)))
					d[n++] = u16(v);
			}
			else if ((b & 0xF0) == 0xE0)
			{
				v = b & 0x0F;
				// cont has to run first, because it completes v before _IsRefused looks at it.
				if ((ok = cont(2, v) && !_IsRefused(v)))
					d[n++] = u16(v);
			}
			else if ((b & 0xF8) == 0xF0)
			{
				v = b & 0x07;
				ok = cont(3, v) && v <= 0x10FFFF;
				if (ok && v >= 0x10000)
				{
					// 0x1F600 less 0x10000 is 0xF600; its upper ten bits give D83D and its lower
					// ten DE00.
					d[n++] = u16((((v - 0x10000) >> 10) & 0x3FF) | 0xD800);
					d[n++] = u16((v & 0x3FF) | 0xDC00);
				}
				else if (ok)
				{
					ok = !_IsRefused(v);
					if (ok)
						d[n++] = u16(v);
				}
			}
			else
				ok = false;
		}
		if (!ok || n == 0)
		{
			// One malformed sequence discards the whole result; no partly decoded text is
			// returned.
			c->Release();
			return CStringUnicode();
		}
		// Gives up the units that multi-byte forms left unused at the end.
		c->SetLength(n);
		return FromContainer(c);
	}

	CStringUnicode	CStringUnicode::FromUTF16(const u16 *units)
	{
		u32	n = 0;
		if (units != nullptr)
			while (units[n] != 0)
				++n;
		return FromUTF16(units, n);
	}

	CStringUnicode	CStringUnicode::FromUTF16(const u16 *units, u32 count)
	{
		// Null units with a non-zero count give a string of that many zero units, as AllocInline
		// clears what it cannot copy.
		return FromContainer(CStringUnicodeContainer::AllocInline(units, count));
	}

	CStringUnicode	CStringUnicode::FromUTF32(const u32 *codePoints) { return FromUTF32(codePoints, _WideLength(codePoints)); }

	CStringUnicode	CStringUnicode::FromUTF32(const u32 *codePoints, u32 count)
	{
		if (codePoints == nullptr || count == 0)
			return CStringUnicode();
		CStringUnicodeContainer	*c = CStringUnicodeContainer::AllocInline(nullptr, _WideUnits(codePoints, count));
		if (c != nullptr)
			_EncodeWide(c->Data(), codePoints, count);
		return FromContainer(c);
	}

	CStringUnicode	CStringUnicode::Concat(CStringUnicodeView a, CStringUnicodeView b)
	{
		// Added in 64 bits so that two long strings cannot wrap around and pass the limit check.
		const u64	total = u64(a.Count()) + b.Count();
		if (total == 0 || total > kMaxLength)
			return CStringUnicode();
		CStringUnicodeContainer	*c = CStringUnicodeContainer::AllocInline(nullptr, u32(total));
		if (c == nullptr)
			return CStringUnicode();
		if (a.Count() != 0)
			memcpy(c->Data(), a.Data(), a.Count() * 2u);
		if (b.Count() != 0)
			memcpy(c->Data() + a.Count(), b.Data(), b.Count() * 2u);
		return FromContainer(c);
	}

	//----------------------------------------------------------------------------

	CString	CStringUnicode::ToAscii() const
	{
		const u32	len = Length();
		const u16	*s = Data();
		if (len == 0)
			return CString();
		CString	out = CString::FromBuffer(nullptr, len);
		char	*d = out.RawDataForWriting();
		if (d == nullptr)
			return CString();
		u32		n = 0;
		const bool	paired = _ForEachCodePoint(s, len, [&](u32 u) { d[n++] = u <= 127 ? char(u) : '?'; return true; });
		if (!paired)
			return CString();
		// The buffer was sized at one char per unit, but a surrogate pair writes a single '?', so
		// the length has to be worked out again.
		out.RebuildAfterRawModification();
		return out;
	}

	CString	CStringUnicode::ToUTF8() const
	{
		const u32	len = Length();
		const u16	*s = Data();
		if (len == 0)
			return CString();
		// The first walk sizes the result exactly and the second writes it. The size must follow
		// the same thresholds as the writer below, or the buffer would not fit.
		u64	bytes = 0;
		const bool	paired = _ForEachCodePoint(s, len, [&](u32 u) { bytes += u < 0x80 ? 1 : (u < 0x800 ? 2 : (u < 0x10000 ? 3 : 4)); return true; });
		if (!paired || bytes > 0x3FFFFFFF)
			return CString();
		CString	out = CString::FromBuffer(nullptr, u32(bytes));
		u8		*d = reinterpret_cast<u8*>(out.RawDataForWriting());
		if (d == nullptr)
			return CString();
		// The pairs were checked while counting.
		_ForEachCodePoint(s, len, [&](u32 v)
		{
			if (v < 0x80)
				*d++ = u8(v);
			else if (v < 0x800)
			{
				*d++ = u8(0xC0 | (v >> 6));
				*d++ = u8(0x80 | (v & 0x3F));
			}
			else if (v < 0x10000)
			{
				*d++ = u8(0xE0 | (v >> 12));
				*d++ = u8(0x80 | ((v >> 6) & 0x3F));
				*d++ = u8(0x80 | (v & 0x3F));
			}
			else
			{
				*d++ = u8(0xF0 | (v >> 18));
				*d++ = u8(0x80 | ((v >> 12) & 0x3F));
				*d++ = u8(0x80 | ((v >> 6) & 0x3F));
				*d++ = u8(0x80 | (v & 0x3F));
			}
			return true;
		});
		return out;
	}

	bool	CStringUnicode::ToUTF32(TArray<u32> &out) const
	{
		const u32	len = Length();
		const u16	*s = Data();
		out.Clear();
		if (len == 0)
			return true;
		// The unit count is an upper bound, since a pair yields one entry; the array is cut to n
		// afterwards.
		if (!out.Resize(len))
			return false;
		u32	n = 0;
		if (!_ForEachCodePoint(s, len, [&](u32 u) { out[n++] = u; return true; }))
		{
			// An unpaired high surrogate leaves the array empty but still returns true; false is
			// kept for a failed Resize.
			out.Clear();
			return true;
		}
		out.Resize(n);
		return true;
	}

	//----------------------------------------------------------------------------

	bool	CStringUnicode::_Unshare()
	{
		// Having no container also counts as success, so callers must still test m_Container
		// before using it.
		if (m_Container == nullptr || m_Container->RefCount() == 1)
			return true;
		const u32	len = m_Container->Length();
		if (len == 0)
		{
			_Assign(nullptr);
			return true;
		}
		// The copy is made while the old container is still held. If it fails, _Assign(nullptr)
		// leaves the string empty and the result is false.
		CStringUnicodeContainer	*c = CStringUnicodeContainer::AllocInline(m_Container->Data(), len);
		_Assign(c);
		return c != nullptr;
	}

	u16	*CStringUnicode::RawDataForWriting()
	{
		if (!_Unshare() || m_Container == nullptr)
			return nullptr;
		return m_Container->Data();
	}

	void	CStringUnicode::RebuildAfterRawModification()
	{
		if (m_Container != nullptr && _Unshare() && m_Container != nullptr)
			m_Container->RebuildLength();
	}

	void	CStringUnicode::Clear()
	{
		if (m_Container == nullptr)
			return;
		// A sole owner keeps its storage for reuse; a shared container is only let go, so the
		// other holders keep their text.
		if (m_Container->RefCount() == 1)
			m_Container->SetLength(0);
		else
			_Assign(nullptr);
	}

	void	CStringUnicode::Append(CStringUnicodeView units)
	{
		const u32	n = units.Count();
		if (n == 0)
			return;
		const u32	m = Length();
		if (u64(m) + n > kMaxLength)
		{
			_Assign(nullptr);
			return;
		}
		if (m_Container != nullptr && m_Container->IsExternal() && m_Container->RefCount() == 1)
		{
			// units may point into this string's own buffer, which Reserve can move. The offset is
			// noted beforehand so the source can be found again in the new buffer.
			const u16	*oldData = m_Container->Data();
			const bool	inside = units.Data() >= oldData && units.Data() < oldData + m_Container->CapacityBytes() / 2;
			const ureg	offset = inside ? ureg(units.Data() - oldData) : 0;
			if (!m_Container->Reserve(m + n))
			{
				_Assign(nullptr);
				return;
			}
			u16	*d = m_Container->Data();
			memmove(d + m, inside ? d + offset : units.Data(), n * 2u);
			d[m + n] = 0;
			m_Container->m_BaseWord = (m_Container->m_BaseWord & ~CStringUnicodeContainer::kLengthMask) | (m + n);
			return;
		}
		if (m == 0)
		{
			_Assign(CStringUnicodeContainer::AllocInline(units.Data(), n));
			return;
		}
		// A non-empty string that is shared or inline gets a new external container. Both parts
		// are copied before _Assign drops the old one, so units may view the old text.
		CStringUnicodeContainer	*c = CStringUnicodeContainer::AllocExternal(nullptr, m + n);
		if (c != nullptr)
		{
			memcpy(c->Data(), Data(), m * 2u);
			memcpy(c->Data() + m, units.Data(), n * 2u);
		}
		_Assign(c);
	}

	void	CStringUnicode::AppendString(const CStringUnicode &other)
	{
		if (!other.Empty())
		{
			// Holds the source's units while Append replaces this string's container, which
			// matters when other is this same string.
			const CStringUnicode	keep(other);
			Append(keep.View());
		}
	}

	void	CStringUnicode::AppendWide(const u32 *codePoints)
	{
		const u32	count = _WideLength(codePoints);
		if (count == 0)
			return;
		const u32	units = _WideUnits(codePoints, count);
		if (units > kMaxLength)
		{
			_Assign(nullptr);
			return;
		}
		TArray<u16>	tmp;
		if (!tmp.Resize(units))
		{
			_Assign(nullptr);
			return;
		}
		_EncodeWide(tmp.Data(), codePoints, count);
		Append(CStringUnicodeView(tmp.Data(), units));
	}

	// Concat copies both parts into a new container before the assignment, so units may view this
	// string's own text.
	void	CStringUnicode::Prepend(CStringUnicodeView units)
	{
		if (units.Count() == 0)
			return;
		*this = Concat(units, View());
	}

	void	CStringUnicode::PrependString(const CStringUnicode &other)
	{
		const CStringUnicode	keep(other);
		Prepend(keep.View());
	}

	void	CStringUnicode::PrependWide(const u32 *codePoints)
	{
		Prepend(FromUTF32(codePoints).View());
	}

	void	CStringUnicode::JoinPath(CStringUnicodeView component)
	{
		u32	skip = 0;
		while (skip < component.Count() && component[skip] == '/')
			++skip;
		// Copied before this string changes, because component may view its text.
		const CStringUnicode	rest = FromUTF16(component.Data() == nullptr ? nullptr : component.Data() + skip, component.Count() - skip);
		if (Empty())
		{
			if (!rest.Empty())
				*this = rest;
			return;
		}
		u32	len = Length();
		u32	keep = len;
		// Stops at one character so that a root "/" survives. "a//" joined with "/b" gives "a/b",
		// and "/" with "b" gives "/b".
		while (keep > 1 && Data()[keep - 1] == '/')
			--keep;
		if (keep != len)
		{
			if (!_Unshare())
				return;
			m_Container->SetLength(keep);
		}
		if (rest.Empty())
			return;
		if (Data()[Length() - 1] != '/')
		{
			const u16	slash = '/';
			Append(CStringUnicodeView(&slash, 1));
		}
		Append(rest.View());
	}

	CStringUnicode	CStringUnicode::Extract(u32 start, u32 end) const
	{
		// A range that is empty or runs past the end gives an empty string; it is not clamped.
		if (start >= end || end > Length())
			return CStringUnicode();
		return FromUTF16(Data() + start, end - start);
	}

	bool	CStringUnicode::operator==(const CStringUnicode &other) const
	{
		const u32	len = Length();
		if (len != other.Length())
			return false;
		return len == 0 || memcmp(Data(), other.Data(), len * 2u) == 0;
	}

	bool	CStringUnicode::Equals(const u32 *codePoints) const
	{
		const u32	len = Length();
		const u16	*s = Data();
		if (len == 0)
			return codePoints == nullptr || codePoints[0] == 0;
		if (codePoints == nullptr)
			return false;
		u32	j = 0;
		if (!_ForEachCodePoint(s, len, [&](u32 u) { return codePoints[j++] == u; }))
			return false;
		// All units matched, so the strings are equal only if codePoints ends here too.
		return codePoints[j] == 0;
	}

	bool	CStringUnicode::operator<(const CStringUnicode &other) const
	{
		if (m_Container == nullptr || other.m_Container == nullptr)
			return m_Container == nullptr && other.m_Container != nullptr;
		const u32	a = Length(), b = other.Length();
		// The extra unit takes in the terminator, so "ab" sorts before "abc".
		const u32	n = (a < b ? a : b) + 1;
		return memcmp(Data(), other.Data(), n * 2u) < 0;
	}
}
