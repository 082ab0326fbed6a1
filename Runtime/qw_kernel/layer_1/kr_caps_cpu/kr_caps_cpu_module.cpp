/*
 * Boots and tears down the global CPU record as a kernel module. Startup obtains a record,
 * publishes it, logs it on verbose boots and then binds the dispatch tables to it. Shutdown undoes
 * this in reverse, and the ownership flag set at startup decides whether the record is deleted.
 */
#include "kr_kernel_modules.h"
#include "kr_caps_cpu_internal.h"
#include "kr_cpu_dispatch.h"
#include "kr_mem.h"

namespace Flarewisp
{
	// Creates the global CPU::CCaps: from the host's factory (owned), the host's
	// record (not owned), or by detection (owned).
	class CCapsCpuInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CCapsCpuInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|CapsCpu") {}

	protected:
		bool	_Startup(const Config &config) override
		{
			CPU::CCaps	*caps = nullptr;
			bool		owned = true;
			if (config.m_CpuCapsFactory != nullptr)
				caps = config.m_CpuCapsFactory();
			else if (config.m_CpuCaps != nullptr)
			{
				// Accessors hand out a mutable record, so the host's const is cast away; it stays
				// the host's to free.
				caps = const_cast<CPU::CCaps*>(config.m_CpuCaps);
				owned = false;
			}
			else
			{
				caps = Mem::New<CPU::CCaps>();
				if (caps == nullptr)
					return false;
				if (!CPU::SCPUDetectionToolkit::DetectCaps(*caps))
				{
					Mem::Delete(caps);
					return false;
				}
			}
			if (caps == nullptr)
				return false;
			m_Caps = caps;
			m_Owned = owned;
			CPU::Internal::SetGlobalCaps(caps);
			if (config.m_VerboseBoot)
				caps->LogReport();
			// Every dispatched kernel chooses its variants from this record now.
			CPU::Internal::BindDispatchTables(caps);
			return true;
		}

		void	_Shutdown() override
		{
			// Tables first, then the global pointer, then the record: neither may still refer to
			// it when it is deleted.
			CPU::Internal::UnbindDispatchTables();
			CPU::Internal::SetGlobalCaps(nullptr);
			if (m_Owned && m_Caps != nullptr)
				Mem::Delete(m_Caps);
			m_Caps = nullptr;
			m_Owned = false;
		}

	private:
		CPU::CCaps	*m_Caps = nullptr;
		bool		m_Owned = false;
	};

	namespace
	{
		CCapsCpuInternals	g_CapsCpuInternals;
	}

	CKernelModule	&Kernel::CapsCpuModule() { return g_CapsCpuInternals; }

	u32		CPU::Internal::LogClass() { return g_CapsCpuInternals.LogClass(); }
}
