// Storage diagnostics over all the programs of a layer together: externals of
// one name are one storage, visited in stage-table order, so a store
// initialises the storage for every later program.
#include "ps_nodegraph_frontend_storage.h"
#include "ps_nodegraph_frontend_scope.h"

#include "kr_containers_array.h"
#include "kr_string.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			// Warns about externals whose access rights disagree, that are read before a write, or
			// that no program initialises. DiagnoseExternals walks the programs in table order and
			// gathers one entry per name, whose state bits are only ever added. Within a program,
			// writes from outside are noted first, then the instructions in order, then reads from
			// outside. A warning does not make it fail; false means the entry list could not grow.
			enum : u32
			{
				State_Read = 1u,
				State_Written = 2u,
				State_OutsideRead = 4u,
				State_OutsideWritten = 8u,
			};

			struct SStorageEntry
			{
				CStringId	m_Name;
				u32			m_State = 0;
				u32			m_Access = 0;	// rights of the external that created the entry
			};

			bool	Initialised(const SStorageEntry &e) { return (e.m_State & (State_Written | State_OutsideWritten)) != 0; }
			// Either of the two low restriction bits frees an external from both warnings about
			// missing initialisation.
			bool	Exempt(u32 rights) { return (rights & 3u) != 0; }

			// The entry of the name, appended when missing; kInvalidIndex when
			// the list cannot grow.
			u32		EntryOf(TArray<SStorageEntry> &list, const CCompilerIRExternalsDef::SExternal &external)
			{
				for (u32 i = 0; i < list.Count(); ++i)
				{
					if (list[i].m_Name == external.m_Name)
						return i;
				}
				SStorageEntry	e;
				e.m_Name = external.m_Name;
				// The entry keeps the restrictions, not the access flags, of the first external
				// seen under the name.
				e.m_Access = external.m_Restrictions;
				return list.PushBack(e);
			}

			// "external '<name>' <tail>", through the scope without a location.
			void	WarnNamed(CFrontendBuildScope &scope, u32 code, const CStringId &name, const char *tail)
			{
				const CString	text = CString::Format("external '%s' %s", name.ToStringData() != nullptr ? name.ToStringData() : "", tail);
				scope.ReportWarning(code, SCompilerLocation(), text.Data());
			}
		}

		bool	DiagnoseExternals(CFrontendBuildScope &scope, const CFrontendStageTable &stages)
		{
			TArray<SStorageEntry>	list;
			for (SStageSlot s = stages.First(); !stages.IsEnd(s); s = stages.Next(s))
			{
				const CCompilerIR				&ir = *stages.At(s);
				const CCompilerIRExternalsDef	&ex = ir.Externals();
				for (u32 i = 0; i < ex.Count(); ++i)
				{
					// Done before the instructions, so that a load in this same program already
					// finds the storage initialised.
					if ((ex[i].m_Access & 8u) == 0)
						continue;
					const u32	e = EntryOf(list, ex[i]);
					if (e == kInvalidIndex)
						return false;
					list[e].m_State |= State_OutsideWritten;
				}
				if (ir.Function() != nullptr)
				{
					const Compiler::IR::CFunction	&fn = *ir.Function();
					for (u32 p = 0; p < fn.Count(); ++p)
					{
						const Compiler::IR::SOp_Generic	&op = fn.At(p);
						if (op.m_ExternalIndex == kInvalidIndex || op.m_ExternalIndex >= ex.Count())
							continue;
						// Other opcodes that refer to an external add no state, but their access
						// rights are still compared.
						const u32	kind = op.m_Opcode == Compiler::IR::Opcode_LoadExternal ? State_Read :
										   op.m_Opcode == Compiler::IR::Opcode_StoreToExternal ? State_Written : 0u;
						const CCompilerIRExternalsDef::SExternal	&external = ex[op.m_ExternalIndex];
						const u32	e = EntryOf(list, external);
						if (e == kInvalidIndex)
							return false;
						if (list[e].m_Access != external.m_Restrictions)
							WarnNamed(scope, 1337, external.m_Name, "has mismatching access rights");
						// The test comes before this instruction's own bit is added, and a store
						// further down does not help an earlier load.
						if (!Exempt(external.m_Restrictions) && kind == State_Read && !Initialised(list[e]) && scope.Messages() != nullptr)
							scope.Messages()->WarningAt(1338, op.m_Location, "reading uninitialized external '%s'",
														external.m_Name.ToStringData() != nullptr ? external.m_Name.ToStringData() : "");
						list[e].m_State |= kind;
					}
				}
				for (u32 i = 0; i < ex.Count(); ++i)
				{
					if ((ex[i].m_Access & 4u) == 0)
						continue;
					// May create an entry for storage no instruction touches; with no write
					// anywhere, the final loop then reports it.
					const u32	e = EntryOf(list, ex[i]);
					if (e == kInvalidIndex)
						return false;
					list[e].m_State |= State_OutsideRead;
				}
			}
			for (const SStorageEntry &e : list)
			{
				// Runs after all programs, so a store in a late program prevents this warning even
				// if an earlier load was already reported.
				if (!Exempt(e.m_Access) && !Initialised(e))
					WarnNamed(scope, 1339, e.m_Name, "is uninitialized across all graph rates");
			}
			return true;
		}
	}
}
