// Private to the formatting code: the engine's growing output buffer and the
// number writers that the engine and the fixed-buffer routines share.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace Strings
	{
		// Directive flag bits of the engine.
		enum : u32
		{
			FmtFlag_64 = 0x001,			// 64-bit integer, double-precision float
			FmtFlag_Alt = 0x002,		// '#': 0x / 0b prefix
			FmtFlag_Zero = 0x004,		// pad with '0'
			FmtFlag_Left = 0x008,		// integer padding after the digits
			FmtFlag_Sign = 0x010,		// sign character before non-negative numbers
			FmtFlag_SignSpace = 0x020,	// ... which is a space
			FmtFlag_ShortExp = 0x040,	// exponent below 10 in one digit
			FmtFlag_Upper = 0x100,
			FmtFlag_Width = 0x200,
			FmtFlag_Precision = 0x400,
		};

		// Starts in the caller's buffer, which is never reallocated nor freed;
		// the first growth copies into a heap block that later growths reallocate.
		class CFormatOutput
		{
		public:
			CFormatOutput(char *begin, char *end) : m_Begin(begin), m_End(end), m_Pos(begin), m_Caller(begin) {}
			~CFormatOutput();

			// Room for n more bytes; false (and the heap block released) on failure.
			bool		Reserve(u64 n) { return u64(m_End - m_Pos) >= n || _Grow(n); }
			void		Put(char c) { *m_Pos++ = c; }
			void		Put(char c, u32 count) { for (u32 i = 0; i < count; ++i) *m_Pos++ = c; }
			void		Put(const char *text, u32 length)
			{
				if (length > 16)
					_PutLong(text, length);
				else
					for (u32 i = 0; i < length; ++i)
						*m_Pos++ = text[i];
			}

			char		*Begin() const { return m_Begin; }
			char		*Pos() const { return m_Pos; }
			void		SetPos(char *pos) { m_Pos = pos; }
			u32			Used() const { return u32(m_Pos - m_Begin); }
			bool		Failed() const { return m_Failed; }
			// Hands the text over: the heap block, if any, is the caller's now.
			char		*Detach(u32 *outLength);

		private:
			bool		_Grow(u64 n);
			void		_PutLong(const char *text, u32 length);

			char		*m_Begin;
			char		*m_End;
			char		*m_Pos;
			char		*m_Caller;	// the caller's buffer
			bool		m_Failed = false;
		};

		// Integer directive: digits of `magnitude` in base 10, 16 or 2 with the
		// sign or prefix and the padding rules of the engine.
		bool	WriteInteger(CFormatOutput &out, u64 magnitude, bool negative, u32 base, bool signedConversion, u32 flags, u32 width);
		// Float directive (e, E, f and the fixed-buffer routines).
		bool	WriteFloat(CFormatOutput &out, double value, u32 flags, u32 width, u32 precision, bool exponentForm);
	}
}
