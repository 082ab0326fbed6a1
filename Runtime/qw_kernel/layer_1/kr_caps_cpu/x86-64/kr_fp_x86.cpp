// Floating-point environment: MXCSR and the x87 control word.
#include "kr_caps_cpu.h"

#include <fenv.h>
#include <xmmintrin.h>

namespace Flarewisp
{
	namespace FP
	{
		namespace
		{
			constexpr u32	kFlushToZeroBits = 0x8040;	// FTZ (15) and DAZ (6)
			constexpr u16	kAllExceptionMasks = 0x3F;
			// A set bit suppresses its exception. 0x0D is bits 0, 2 and 3, so denormal, underflow
			// and precision keep their current setting.
			constexpr u16	kTrappedMasks = 0x0D;		// invalid, divide-by-zero, overflow

			u16		LoadControlWord() { u16 cw; __asm__ volatile("fnstcw %0" : "=m"(cw)); return cw; }
			void	StoreControlWord(u16 cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }
		}

		void	PushFlushToZero(u32 *saved)
		{
			const u32	csr = _mm_getcsr();
			*saved = csr;
			_mm_setcsr(csr | kFlushToZeroBits);
		}

		// Writes back the whole register, so rounding mode or status flags changed since the push
		// are undone too.
		void	PopFlushToZero(const u32 *saved) { _mm_setcsr(*saved); }
		// Both bits must be set; flush-to-zero alone counts as false.
		bool	IsFlushToZero() { return (_mm_getcsr() & kFlushToZeroBits) == kFlushToZeroBits; }
		void	SaveControlWord(u16 *saved) { *saved = LoadControlWord(); }

		void	ClearExceptions(const u16 *saved)
		{
			// Flags go first: if the saved word unmasks an exception that is still pending, a
			// later x87 instruction would trap on it.
			feclearexcept(FE_ALL_EXCEPT);
			StoreControlWord(*saved);
		}

		void	MaskAllExceptions(u16 *saved)
		{
			const u16	cw = LoadControlWord();
			*saved = cw;
			StoreControlWord(cw | kAllExceptionMasks);
		}

		bool	AreAllExceptionsMasked() { return (LoadControlWord() & kAllExceptionMasks) == kAllExceptionMasks; }

		void	EnableExceptions(u16 *saved)
		{
			const u16	cw = LoadControlWord();
			*saved = cw;
			// For example, 0x037F becomes 0x0372.
			StoreControlWord(u16(cw & ~kTrappedMasks));
		}
	}
}
