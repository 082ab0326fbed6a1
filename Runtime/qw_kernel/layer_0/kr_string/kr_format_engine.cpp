// The kernel's growable formatting engine and the bounded C-library forms.
#include "kr_string_format.h"
#include "kr_format_output.h"

#include <cstdio>
#include <cstring>

namespace Flarewisp
{
	namespace Strings
	{
		//----------------------------------------------------------------------------

		u32	VSNPrintf(char *buffer, u32 size, const char *format, va_list args)
		{
			if (buffer == nullptr || size == 0)
				return 0;
			if (format == nullptr)
			{
				buffer[0] = '\0';
				return 0;
			}
			const int	count = vsnprintf(buffer, size, format, args);
			buffer[size - 1] = '\0';
			if (count < 0 || u32(count) > size - 1)
				return size - 1;
			return u32(count);
		}

		u32	SNPrintf(char *buffer, u32 size, const char *format, ...)
		{
			va_list	args;
			va_start(args, format);
			const u32	count = VSNPrintf(buffer, size, format, args);
			va_end(args);
			return count;
		}

		//----------------------------------------------------------------------------

		namespace
		{
			// va_list travels by pointer between helpers through this wrapper.
			struct SArgs
			{
				va_list		m_List;
			};

			// Widths and precisions above this are clamped: a stray "%999999999d"
			// must not ask for gigabytes.
			static constexpr u32	kMaxFieldSize = 1u << 24;

			const char	*_ReadNumber(const char *p, u32 &outValue)
			{
				u64	v = 0;
				while (*p >= '0' && *p <= '9')
				{
					v = v * 10 + u32(*p - '0');
					if (v > kMaxFieldSize)
						v = kMaxFieldSize;
					++p;
				}
				outValue = u32(v);
				return p;
			}

			// A directive the engine does not format still takes the arguments the
			// C library would take for it, read from the text after '%' with the C
			// grammar, so the arguments after it keep the types the compiler checked.
			void	_SkipCArguments(const char *p, u32 engineFlags, SArgs &args)
			{
				bool	wide = (engineFlags & FmtFlag_64) != 0;
				bool	longDouble = false;
				for (;; ++p)
				{
					if (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0' || *p == '\'')
						continue;
					if (*p == 'l')
					{
						wide = true;
						continue;
					}
					if (*p == 'I')
					{
						u32	bits;
						p = _ReadNumber(p + 1, bits) - 1;
						wide |= bits == 64;
						continue;
					}
					break;
				}
				if (*p == '*')
				{
					(void)va_arg(args.m_List, int);
					++p;
				}
				else
					while (*p >= '0' && *p <= '9')
						++p;
				if (*p == '.')
				{
					++p;
					if (*p == '*')
					{
						(void)va_arg(args.m_List, int);
						++p;
					}
					else
						while (*p >= '0' && *p <= '9')
							++p;
				}
				for (;; ++p)
				{
					if (*p == 'h')
						continue;
					if (*p == 'l' || *p == 'q' || *p == 'j' || *p == 'z' || *p == 'Z' || *p == 't')
					{
						wide = true;
						continue;
					}
					if (*p == 'L')
					{
						longDouble = true;
						continue;
					}
					break;
				}
				switch (*p)
				{
				case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'b': case 'B': case 'c': case 'C':
					if (wide)
						(void)va_arg(args.m_List, u64);
					else
						(void)va_arg(args.m_List, int);
					break;
				case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
					if (longDouble)
						(void)va_arg(args.m_List, long double);
					else
						(void)va_arg(args.m_List, double);
					break;
				case 's': case 'S': case 'p': case 'n':
					(void)va_arg(args.m_List, void*);
					break;
				default:
					break;
				}
			}

			bool	_WriteString(CFormatOutput &out, const char *text, u32 flags, u32 width, u32 precision)
			{
				u32	length;
				if (text == nullptr)
				{
					text = "(null)";
					length = 6;
				}
				else if ((flags & FmtFlag_Precision) != 0)
					length = u32(strnlen(text, precision));
				else
				{
					const size_t	n = strlen(text);
					length = n > 0xFFFFFFF0u ? 0xFFFFFFF0u : u32(n);
				}
				const u32	padding = ((flags & FmtFlag_Width) != 0 && width > length) ? width - length : 0;
				if (!out.Reserve(u64(length) + padding))
					return false;
				out.Put(' ', padding);
				out.Put(text, length);
				return true;
			}

			bool	_WritePointer(CFormatOutput &out, u64 value, u32 flags)
			{
				if (!out.Reserve(18))
					return false;
				const char	*digits = (flags & FmtFlag_Upper) != 0 ? "0123456789ABCDEF" : "0123456789abcdef";
				char		text[16];
				u32			count = 0;
				do
				{
					text[15 - count++] = digits[value & 15];
					value >>= 4;
				} while (value != 0);
				out.Put("0x", 2);
				if ((flags & FmtFlag_Left) == 0)
					out.Put('0', 16 - count);
				out.Put(text + 16 - count, count);
				if ((flags & FmtFlag_Left) != 0)
					out.Put('0', 16 - count);
				return true;
			}

			// Returns false when an allocation failed.
			bool	_Format(CFormatOutput &out, const char *format, SArgs &args)
			{
				const char	*p = format;
				for (;;)
				{
					const char	*literal = p;
					while (*p != '\0' && *p != '%')
						++p;
					if (p != literal)
					{
						if (!out.Reserve(u64(p - literal)))
							return false;
						out.Put(literal, u32(p - literal));
					}
					if (*p == '\0')
						return true;
					++p;	// '%'
					if (*p == '%')
					{
						if (!out.Reserve(1))
							return false;
						out.Put('%');
						++p;
						continue;
					}

					const char	*directive = p;
					u32			flags = 0;
					u32			width = 1;
					u32			precision = 0;
					for (bool more = true; more; )
					{
						switch (*p)
						{
						case ' ':	flags |= FmtFlag_Sign | FmtFlag_SignSpace; ++p; break;
						case '#':	flags |= FmtFlag_Alt; ++p; break;
						case '+':	flags |= FmtFlag_Sign; ++p; break;
						case '-':	flags |= FmtFlag_Left; ++p; break;
						case '0':	flags |= FmtFlag_Zero; ++p; break;
						case 'l':	flags |= FmtFlag_64; ++p; break;
						case '.':
							// A precision without a width may still be followed by
							// 'l' ("%.2lf"); after a width 'l' is a letter.
							p = _ReadNumber(p + 1, precision);
							flags |= FmtFlag_Precision;
							break;
						case 'I':
						{
							u32	bits;
							p = _ReadNumber(p + 1, bits);
							if (bits == 64)
								flags |= FmtFlag_64;
							break;
						}
						default:	more = false; break;
						}
					}
					if (*p >= '0' && *p <= '9')
					{
						p = _ReadNumber(p, width);
						flags |= FmtFlag_Width;
					}
					if (*p == '.')
					{
						p = _ReadNumber(p + 1, precision);
						flags |= FmtFlag_Precision;
					}
					const char	letter = *p;
					if (letter == '\0')
						return true;	// the format ends inside a directive
					++p;

					bool	ok = true;
					switch (letter)
					{
					case 'd':
						if ((flags & FmtFlag_64) != 0)
						{
							const s64	v = va_arg(args.m_List, s64);
							ok = WriteInteger(out, v < 0 ? 0 - u64(v) : u64(v), v < 0, 10, true, flags, width);
						}
						else
						{
							const s32	v = va_arg(args.m_List, s32);
							ok = WriteInteger(out, v < 0 ? u64(-s64(v)) : u64(v), v < 0, 10, true, flags, width);
						}
						break;
					case 'u':
					case 'x':
					case 'X':
					case 'b':
					{
						const u64	v = (flags & FmtFlag_64) != 0 ? va_arg(args.m_List, u64) : u64(va_arg(args.m_List, u32));
						if (letter == 'X')
							flags |= FmtFlag_Upper;
						const u32	base = letter == 'u' ? 10 : (letter == 'b' ? 2 : 16);
						ok = WriteInteger(out, v, false, base, letter == 'u', flags, width);
						break;
					}
					case 'p':
					case 'P':
						if (letter == 'P')
							flags |= FmtFlag_Upper;
						ok = _WritePointer(out, u64(reinterpret_cast<ureg>(va_arg(args.m_List, void*))), flags);
						break;
					case 'c':
					{
						const char	c = char(va_arg(args.m_List, int));
						ok = out.Reserve(1);
						if (ok)
							out.Put(c);
						break;
					}
					case 's':
						ok = _WriteString(out, va_arg(args.m_List, const char*), flags, width, precision);
						break;
					case 'e':
					case 'E':
					case 'f':
					{
						const double	v = va_arg(args.m_List, double);
						if (letter == 'E')
							flags |= FmtFlag_Upper;
						const u32	prec = (flags & FmtFlag_Precision) != 0 ? precision : ((flags & FmtFlag_64) != 0 ? 16 : 7);
						ok = WriteFloat(out, v, flags, width, prec, letter != 'f');
						break;
					}
					default:
						// Unknown letter: no output, but the C arguments are consumed.
						_SkipCArguments(directive, flags, args);
						break;
					}
					if (!ok)
						return false;
				}
			}
		}

		char	*VFormatGrowable(char *bufferBegin, char *bufferEnd, u32 *outLength, const char *format, va_list args)
		{
			u32		dummy;
			if (outLength == nullptr)
				outLength = &dummy;
			*outLength = 0;
			if (bufferEnd < bufferBegin)
				bufferEnd = bufferBegin;
			if (format == nullptr || format[0] == '\0')
				return bufferBegin;

			CFormatOutput	out(bufferBegin, bufferEnd);
			SArgs			a;
			va_copy(a.m_List, args);
			const bool		ok = _Format(out, format, a);
			va_end(a.m_List);
			if (!ok)
				return nullptr;
			return out.Detach(outLength);
		}

		char	*FormatGrowable(char *bufferBegin, char *bufferEnd, u32 *outLength, const char *format, ...)
		{
			va_list	args;
			va_start(args, format);
			char	*result = VFormatGrowable(bufferBegin, bufferEnd, outLength, format, args);
			va_end(args);
			return result;
		}
	}
}
