// The compile-target names, read from the back-end target table.
#include "ps_compile_targets.h"
#include "ps_compile_cache_build_args.h"

namespace Flarewisp
{
	namespace Compiler
	{
		// Target values are passed straight to BackendTargetInfo, so both enumerations must agree.
		static_assert(u32(Target__Count) == u32(BackendTarget__Count) && u32(Target_Prospero) == u32(BackendTarget_Prospero),
					  "the compile targets and the back-end targets are one list");

		CStringView	GPUTargetName(u32 target)
		{
			return target < Target__Count ? CStringView(BackendTargetInfo(target).m_TargetName) : CStringView();
		}

		CStringView	BackendName(u32 target)
		{
			return target < Target__Count ? CStringView(BackendTargetInfo(target).m_RegistryName) : CStringView();
		}

		// Joins the two names with a slash: "T" and "B" give "T/B". An unknown target gives an
		// empty string.
		CString	BackendEntryName(u32 target)
		{
			if (target >= Target__Count)
				return CString();
			const SBackendTargetInfo	&info = BackendTargetInfo(target);
			return CString::Format("%s/%s", info.m_TargetName, info.m_RegistryName);
		}

		// Undoes BackendEntryName: a stored "T/B" that matches a known target yields "B", and
		// anything else is returned unchanged, still viewing the caller's characters.
		CStringView	ProgramListName(CStringView stored)
		{
			for (u32 target = 0; target < Target__Count; ++target)
			{
				const CStringView	gpu = GPUTargetName(target);
				const CStringView	backend = BackendName(target);
				const u32			length = gpu.Length() + 1 + backend.Length();
				// The length is compared first, which keeps the read at the slash position within
				// the stored text.
				if (stored.Length() != length || stored.Data()[gpu.Length()] != '/')
					continue;
				if (CStringView(stored.Data(), gpu.Length()) == gpu && CStringView(stored.Data() + gpu.Length() + 1, backend.Length()) == backend)
					return backend;
			}
			return stored;
		}
	}
}
