// CString and its container: storage, copy on write, appending, comparison.
#include "kr_string.h"
#include "kr_mem.h"

#include <cstring>
#include <new>

namespace Flarewisp
{
	const CString	CString::s_Empty;

	static QW_FORCEINLINE u32	_RoundUp16(u32 n) { return (n + 15u) & ~15u; }
	static QW_FORCEINLINE u8	_FoldAscii(u8 c) { return (c >= 'A' && c <= 'Z') ? u8(c + ('a' - 'A')) : c; }

	// ASCII case-insensitive equality of two ranges of the same length.
	static bool	_EqualFolded(const char *a, const char *b, u32 length)
	{
		for (u32 i = 0; i < length; ++i)
			if (_FoldAscii(u8(a[i])) != _FoldAscii(u8(b[i])))
				return false;
		return true;
	}

	// A fresh container holding `first` then `second`, null when out of memory.
	// Both texts are read before the caller drops its old container, so either
	// may lie inside it.
	static CStringContainer	*_AllocJoined(const char *first, u32 firstLength, const char *second, u32 secondLength)
	{
		CStringContainer	*fresh = CStringContainer::AllocExternal(nullptr, firstLength + secondLength, 0);
		if (fresh == nullptr)
			return nullptr;
		char	*data = fresh->Data();
		memcpy(data, first, firstLength);
		memcpy(data + firstLength, second, secondLength);
		return fresh;
	}

	bool	CStringView::operator==(const CStringView &other) const
	{
		if (m_Length != other.m_Length)
			return false;
		return m_Length == 0 || m_Data == other.m_Data || memcmp(m_Data, other.m_Data, m_Length) == 0;
	}

	//----------------------------------------------------------------------------
	// Container

	CStringContainer	*CStringContainer::AllocInline(const char *text, u32 length)
	{
		if (length == 0 || length > kMaxLength)
			return nullptr;
		const u32	blockStart = length & ~15u;
		void		*mem = Mem::_RawAlloc(u64(kHeaderSize) + blockStart + 16, 16, Mem::Alloc_Default, Mem::AllocFlag_Object);
		if (mem == nullptr)
			return nullptr;
		CStringContainer	*c = new (mem) CStringContainer(length, 0, nullptr);
		char	*data = c->_InlineText();
		memset(data + blockStart, 0, 16);	// terminator block first: the text then overwrites its head
		if (text != nullptr)
			memcpy(data, text, length);
		else
			memset(data, 0, length);
		c->_AddRef();
		return c;
	}

	CStringContainer	*CStringContainer::_AllocExternalUninit(u32 length, u32 capacityHint)
	{
		if (length > kMaxLength)
			return nullptr;
		u32	base = capacityHint != 0 ? capacityHint : (length > 16 ? length : 16);
		if (base < length)
			base = length;	// a hint below the length would leave no room for the text
		const u32	capacity = (base & ~15u) + 16;
		void	*mem = Mem::_RawAlloc(sizeof(CStringContainer), 0, Mem::Alloc_Default, Mem::AllocFlag_Object);
		if (mem == nullptr)
			return nullptr;
		char	*buffer = static_cast<char*>(Mem::_RawAlloc(capacity, 16));
		if (buffer == nullptr)
		{
			Mem::_RawFree(mem, Mem::Alloc_Default, Mem::AllocFlag_Object);
			return nullptr;
		}
		memset(buffer + length, 0, capacity - length);
		CStringContainer	*c = new (mem) CStringContainer(length | kExternalBit, capacity, buffer);
		c->_AddRef();
		return c;
	}

	CStringContainer	*CStringContainer::AllocExternal(const char *text, u32 length, u32 capacityHint)
	{
		CStringContainer	*c = _AllocExternalUninit(length, capacityHint);
		if (c != nullptr && length != 0)
		{
			if (text != nullptr)
				memcpy(c->m_External, text, length);
			else
				memset(c->m_External, 0, length);
		}
		return c;
	}

	CStringContainer	*CStringContainer::AllocExternalText(const char *text)
	{
		const u32	length = Strings::Length(text);
		return AllocExternal(text, length, length < 16 ? 16 : length);
	}

	CStringContainer::~CStringContainer()
	{
		if (IsExternal() && m_External != nullptr)
		{
			Mem::_RawFree(m_External);
			m_External = nullptr;
		}
	}

	void	CStringContainer::SetLength(u32 n)
	{
		const u32	old = Length();
		char		*data = Data();
		if (n + 1 < old)
			memset(data + n + 1, 0, old - n - 1);
		m_LengthWord = (m_LengthWord & ~kLengthMask) | (n & kLengthMask);
	}

	void	CStringContainer::RebuildLength()
	{
		SetLength(Strings::Length(Data()));
	}

	bool	CStringContainer::Reserve(u32 n)
	{
		if (!IsExternal() || n > kMaxLength)
			return false;
		if (m_Capacity >= n + 1)
			return true;
		const u32	capacity = _RoundUp16(n) + 256;
		char	*buffer = static_cast<char*>(Mem::_RawRealloc(m_External, capacity, 16));
		if (buffer == nullptr)
			return false;
		memset(buffer + m_Capacity, 0, capacity - m_Capacity);
		m_External = buffer;
		m_Capacity = capacity;
		return true;
	}

	u64	CStringContainer::AllocatedSize() const
	{
		if (IsExternal())
			return u64(kHeaderSize) + m_Capacity;
		return u64(kHeaderSize) + (Length() & ~15u) + 16;
	}

	//----------------------------------------------------------------------------
	// Construction and assignment

	CString::CString(const char *text)
	: m_Container(CStringContainer::AllocInline(text, Strings::Length(text)))
	{
	}

	CString::CString(CStringView view)
	: m_Container(CStringContainer::AllocInline(view.Data(), view.Length()))
	{
	}

	CString	&CString::operator=(const CString &other)
	{
		if (other.m_Container != m_Container)
		{
			if (other.m_Container != nullptr)
				other.m_Container->AddRef();
			_Replace(other.m_Container);
		}
		return *this;
	}

	CString	&CString::operator=(CString &&other)
	{
		if (this != &other)
		{
			CStringContainer	*c = other.m_Container;
			other.m_Container = nullptr;
			_Replace(c);
		}
		return *this;
	}

	// Installs a container whose reference is already counted, then drops the old
	// one (which may be what the new text was copied from).
	void	CString::_Replace(CStringContainer *container)
	{
		CStringContainer	*old = m_Container;
		m_Container = container;
		if (old != nullptr)
			old->Release();
	}

	bool	CString::_ReplaceWith(CStringContainer *fresh)
	{
		if (fresh == nullptr)
			return false;
		_Replace(fresh);
		return true;
	}

	CString	CString::FromBuffer(const char *text, u32 length)
	{
		return FromContainer(CStringContainer::AllocInline(text, length));
	}

	CString	CString::FromRange(const char *text, u32 length)
	{
		if (text == nullptr || text[0] == '\0' || length == 0)
			return CString();
		return FromContainer(CStringContainer::AllocInline(text, length));
	}

	CString	CString::FromSubRange(const char *text, u32 start, u32 end)
	{
		if (end <= start)
			return CString();
		return FromContainer(CStringContainer::AllocInline(text != nullptr ? text + start : nullptr, end - start));
	}

	//----------------------------------------------------------------------------
	// Raw access

	bool	CString::_Unshare()
	{
		if (m_Container == nullptr || m_Container->RefCount() < 2)
			return true;
		const u32	length = m_Container->Length();
		CStringContainer	*copy = nullptr;
		if (length != 0)
		{
			copy = CStringContainer::AllocInline(m_Container->Data(), length);
			if (copy == nullptr)
				return false;
		}
		_Replace(copy);
		return true;
	}

	char	*CString::RawDataForWriting()
	{
		if (!_Unshare() || m_Container == nullptr)
			return nullptr;
		return m_Container->Data();
	}

	CStringView	CString::RawViewForWriting()
	{
		char	*data = RawDataForWriting();
		return data != nullptr ? CStringView(data, m_Container->Length()) : CStringView();
	}

	void	CString::RebuildAfterRawModification()
	{
		if (m_Container == nullptr)
			return;
		const u32	old = m_Container->Length();
		char		*data = m_Container->Data();
		const void	*nul = memchr(data, 0, old);
		const u32	n = nul != nullptr ? u32(static_cast<const char*>(nul) - data) : old;
		data[n] = '\0';
		m_Container->SetLength(n);
	}

	void	CString::Clear()
	{
		if (Empty())
			return;
		if (m_Container->RefCount() == 1)
		{
			memset(m_Container->Data(), 0, m_Container->Length());
			m_Container->SetLength(0);
		}
		else
			_Replace(nullptr);
	}

	//----------------------------------------------------------------------------
	// Appending and prepending

	// Whether [text, text + length) touches the block [begin, begin + size).
	static bool	_Overlaps(const char *text, u32 length, const char *begin, u32 size)
	{
		return text < begin + size && begin < text + length;
	}

	// The common case, a short text into a private buffer with room to spare,
	// in a function small enough to need no saved registers; anything else
	// (first append, growth, a shared or inline body, a text from the string
	// itself, long texts) goes the general way.
	bool	CString::Append(const char *text, u32 length)
	{
		CStringContainer	*c = m_Container;
		if (QW_LIKELY(c != nullptr && text != nullptr && length - 1 < 16u))
		{
			const u32	word = c->m_LengthWord;
			if (QW_LIKELY((word & CStringContainer::kExternalBit) != 0 && c->RefCount() == 1))
			{
				const u32	m = word & CStringContainer::kLengthMask;
				const u32	n = m + length;
				char		*data = c->m_External;
				const u32	capacity = c->m_Capacity;
				if (QW_LIKELY(n < capacity && n <= CStringContainer::kMaxLength && !_Overlaps(text, length, data, capacity)))
				{
					if (length == 1)
						data[m] = text[0];
					else
					{
						for (u32 i = 0; i < length; ++i)
							data[m + i] = text[i];
					}
					data[n] = '\0';
					// The buffer is a block of its own: the bytes written above
					// cannot have changed the length word read before them. n
					// fits the length bits, so adding keeps the two flag bits.
					c->m_LengthWord = word + length;
					return true;
				}
			}
		}
		return _AppendGeneral(text, length);
	}

	bool	CString::_AppendGeneral(const char *text, u32 length)
	{
		if (text == nullptr || length == 0)
			return true;
		const u32	m = Length();
		if (u64(m) + length > CStringContainer::kMaxLength)
			return false;
		CStringContainer	*c = m_Container;
		if (c != nullptr && c->IsExternal() && c->RefCount() == 1)
		{
			char		*buffer = c->m_External;
			const u32	capacity = c->m_Capacity;
			// A text lying wholly inside our buffer is found again at the same
			// offset after the reallocation; one straddling its edge is copied by
			// the slow path, which keeps the old buffer alive while it copies.
			const bool	inside = text >= buffer && text + length <= buffer + capacity;
			const bool	straddles = !inside && _Overlaps(text, length, buffer, capacity);
			if (capacity >= m + length + 1 || (!straddles && c->Reserve(m + length)))
			{
				char	*data = c->m_External;
				if (inside)
					Mem::CopyOverlapped(data + m, data + (text - buffer), length);
				else if (length <= 16)
				{
					// Short appends dominate (characters, separators): a call to
					// memcpy would cost more than the copy.
					for (u32 i = 0; i < length; ++i)
						data[m + i] = text[i];
				}
				else
					memcpy(data + m, text, length);
				data[m + length] = '\0';
				c->_StoreLongerLength(m + length);
				return true;
			}
		}
		return _AppendSlow(text, length);
	}

	bool	CString::_AppendSlow(const char *text, u32 length)
	{
		const u32	m = Length();
		if (Empty() && m == 0)
			return _ReplaceWith(CStringContainer::AllocExternal(text, length, 0));
		return _ReplaceWith(_AllocJoined(m_Container->Data(), m, text, length));
	}

	bool	CString::AppendString(const CString &other)
	{
		// `other` may be this very string: Append copes with a text that lies in
		// its own buffer.
		return other.Empty() || Append(other.Data(), other.Length());
	}

	bool	CString::AppendCStr(const char *text)
	{
		return text == nullptr || text[0] == '\0' || Append(text, Strings::Length(text));
	}

	bool	CString::AppendN(const char *text, u32 length)
	{
		return text == nullptr || text[0] == '\0' || length == 0 || Append(text, length);
	}

	bool	CString::Prepend(const char *text, u32 length)
	{
		if (text == nullptr || length == 0)
			return true;
		const u32	m = Length();
		if (u64(m) + length > CStringContainer::kMaxLength)
			return false;
		CStringContainer	*c = m_Container;
		if (c != nullptr && c->IsExternal() && c->RefCount() == 1 && m != 0 &&
			!_Overlaps(text, length, c->Data(), c->Capacity()))
		{
			if (c->Reserve(m + length))
			{
				char	*data = c->Data();
				Mem::CopyOverlapped(data + length, data, m);
				memcpy(data, text, length);
				data[m + length] = '\0';
				c->SetLength(m + length);
				return true;
			}
		}
		if (m == 0)
		{
			if (text[0] == '\0')
				return true;
			return _ReplaceWith(CStringContainer::AllocInline(text, length));
		}
		return _ReplaceWith(_AllocJoined(text, length, m_Container->Data(), m));
	}

	bool	CString::PrependString(const CString &other)
	{
		return other.Empty() || Prepend(other.Data(), other.Length());
	}

	bool	CString::PrependCStr(const char *text)
	{
		return text == nullptr || text[0] == '\0' || Prepend(text, Strings::Length(text));
	}

	bool	CString::PrependN(const char *text, u32 length)
	{
		return text == nullptr || text[0] == '\0' || length == 0 || Prepend(text, length);
	}

	//----------------------------------------------------------------------------
	// Comparison

	bool	CString::Equals(const char *text, bool ignoreCase) const
	{
		const char	*data = Data();
		if (data == nullptr || text == nullptr)
			return (data == nullptr || data[0] == '\0') && (text == nullptr || text[0] == '\0');
		if (data == text)
			return true;
		if (!ignoreCase)
			return strcmp(data, text) == 0;
		return Strings::CompareNoCase(data, text, Length() + 1) == 0;
	}

	bool	CString::Equals(CStringView view, bool ignoreCase) const
	{
		const u32	length = Length();
		if (length == 0 || view.Length() == 0)
			return length == 0 && view.Length() == 0;
		if (length != view.Length())
			return false;
		const char	*data = Data();
		if (data == view.Data())
			return true;
		return ignoreCase ? _EqualFolded(data, view.Data(), length) : Strings::Equal(data, view.Data(), length);
	}

	bool	CString::Equals(const CString &other, bool ignoreCase) const
	{
		if (m_Container == other.m_Container)
			return true;
		const u32	length = Length();
		if (length != other.Length())
			return false;
		if (length == 0)
			return true;
		return ignoreCase ? _EqualFolded(Data(), other.Data(), length) : Strings::Equal(Data(), other.Data(), length);
	}

	bool	CString::operator==(CStringView view) const
	{
		return Equals(view, false);
	}

	bool	CString::LessThan(const CString &other, bool ignoreCase) const
	{
		if (Empty() || other.Empty())
			return Empty() && !other.Empty();
		const u32	length = Length() + 1;	// the terminator decides between a prefix and a longer text
		if (ignoreCase)
			return Strings::CompareNoCase(Data(), other.Data(), length) < 0;
		const u32	common = length < other.Length() + 1 ? length : other.Length() + 1;
		return Strings::Compare(Data(), other.Data(), common) < 0;
	}

	bool	CString::operator<(const char *text) const
	{
		if (Empty() || text == nullptr || text[0] == '\0')
			return Empty() && text != nullptr && text[0] != '\0';
		return strcmp(Data(), text) < 0;
	}

	bool	CString::operator>(const char *text) const
	{
		if (Empty() || text == nullptr || text[0] == '\0')
			return !Empty();
		return strcmp(Data(), text) > 0;
	}
}
