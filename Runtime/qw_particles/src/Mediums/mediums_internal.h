// What the collection's sources share.
#pragma once

#include "kr_caps_cpu.h"
#include "kr_types.h"

namespace Flarewisp
{
	namespace MediumsInternal
	{
		// The caller's floating-point control word, kept while the collection
		// works with every exception masked; every exit clears the flags and
		// puts the word back.
		class CFloatingPointGuard : public CNonCopyable
		{
		public:
			CFloatingPointGuard() { FP::MaskAllExceptions(&m_Saved); }
			~CFloatingPointGuard() { FP::ClearExceptions(&m_Saved); }
		private:
			u16		m_Saved = 0;
		};
	}
}
