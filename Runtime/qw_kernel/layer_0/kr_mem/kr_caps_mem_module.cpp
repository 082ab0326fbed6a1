// "Kernel|CapsMem": owns the global memory-capability record.
#include "kr_kernel_modules.h"
#include "kr_caps_mem.h"
#include "kr_mem.h"

#include <new>

namespace Flarewisp
{
	namespace
	{
		// What Caps() returns, possibly a record owned by the caller. g_OwnedMemCaps is set only
		// for one this module must free.
		const Mem::CCaps	*g_MemCaps = nullptr;
		Mem::CCaps			*g_OwnedMemCaps = nullptr;
	}

	const Mem::CCaps	*Mem::Caps() { return g_MemCaps; }

	class CCapsMemInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CCapsMemInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|CapsMem") {}

	protected:
		bool	_Startup(const Config &config) override
		{
			// A factory's record wins, then the caller's, then detection; a factory returning null
			// falls through. Its record must come from Mem::_RawAlloc, since _Free hands it to
			// Mem::_RawFree.
			if (config.m_MemCapsFactory != nullptr && (g_OwnedMemCaps = config.m_MemCapsFactory()) != nullptr)
				g_MemCaps = g_OwnedMemCaps;
			else if (config.m_MemCaps != nullptr)
				g_MemCaps = config.m_MemCaps;
			else
			{
				void	*mem = Mem::_RawAlloc(sizeof(Mem::CCaps), alignof(Mem::CCaps) < 8 ? 8 : u32(alignof(Mem::CCaps)), Mem::Alloc_Default, Mem::AllocFlag_Object);
				if (mem == nullptr)
					return false;
				Mem::CCaps	*caps = new (mem) Mem::CCaps();
				if (!caps->Detect())
				{
					// The globals are assigned only after detection succeeds, so neither points at
					// the record freed here.
					_Free(caps);
					return false;
				}
				g_OwnedMemCaps = caps;
				g_MemCaps = caps;
				if (config.m_VerboseBoot)
					caps->LogReport(LogClass());
			}
			return true;
		}

		void	_Shutdown() override
		{
			// A record supplied through m_MemCaps is only forgotten, not freed.
			if (g_OwnedMemCaps != nullptr)
				_Free(g_OwnedMemCaps);
			g_OwnedMemCaps = nullptr;
			g_MemCaps = nullptr;
		}

	private:
		static void	_Free(Mem::CCaps *caps)
		{
			caps->~CCaps();
			Mem::_RawFree(caps, Mem::Alloc_Default, Mem::AllocFlag_Object);
		}
	};

	namespace
	{
		CCapsMemInternals	g_CapsMemInternals;
	}

	CKernelModule	&Kernel::CapsMemModule() { return g_CapsMemInternals; }
}
