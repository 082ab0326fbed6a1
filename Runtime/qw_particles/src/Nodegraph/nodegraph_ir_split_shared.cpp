// Helpers shared by the program splits.
#include "nodegraph_ir_split_shared.h"

#include "kr_checksum.h"
#include "kr_string.h"

#include "hbo_base_object.h"
#include "ps_nodegraph_frontend_scope.h"
#include "ps_nodegraph_graph.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		using namespace Compiler::IR;

		// Supplies the steps from which the program splits are put together. DefiningOf finds the
		// instruction behind a value, WriteCarryExternal describes the storage that takes the
		// value across a cut, and AppendStore and AppendLoad refer to that storage by its index.
		// CRegisterMap links registers to the caller's own list of carries. Failures come back as
		// false or kInvalidIndex, and the callers then give up the split.
		u32		SourceOriginHash(const SCompilerLocation &location)
		{
			u32	crc = 0;
			for (u64 origin : location.m_Origins)
			{
				// Origins are object addresses kept as integers, so the objects must still be
				// alive here. A null origin is hashed as UID 0 and still changes the result.
				const CBaseObject	*object = reinterpret_cast<const CBaseObject*>(uintptr_t(origin));
				const u32			uid = object != nullptr ? object->UID() : 0u;
				// Spelling out the byte order makes the hash independent of the host: UID
				// 0x01020304 is fed as 04 03 02 01.
				const u8			bytes[4] = { u8(uid), u8(uid >> 8), u8(uid >> 16), u8(uid >> 24) };
				// Each checksum seeds the next, so the order of the origins matters.
				crc = CRC32::Compute(bytes, 4, crc);
			}
			return crc & 0x7FFFFFFFu;
		}

		bool	SyncExternals(CCompilerIR &target, const CCompilerIR &source)
		{
			// Equal counts are taken to mean equal tables, so a change made in place without
			// adding an entry is not copied.
			if (&target == &source || target.Externals().Count() == source.Externals().Count())
				return true;
			return target.Externals().CopyFrom(source.Externals());
		}

		namespace SplitShared
		{
			u32		DefiningOf(const CCompilerIRFunctionEditor &editor, CRegID reg)
			{
				const CRegID	r = editor.ResolveRegister(reg);
				if (!r.Valid() || r.IsConstant() || editor.Function() == nullptr)
					return kInvalidIndex;
				const u32	p = editor.GetDefiningInstruction(r);
				if (p >= editor.Function()->Count())
					return kInvalidIndex;
				const SOp	&op = editor.Function()->At(p);
				// The recorded position is checked against the instruction itself: one that became
				// a NOP or now writes another register does not count as the definition.
				if (op.m_Opcode == Opcode_NOP || !op.m_Result.Valid() || op.m_Result.Class() != r.Class() || op.m_Result.Index() != r.Index())
					return kInvalidIndex;
				return p;
			}

			SCompilerLocation	EmptyLocation()
			{
				SCompilerLocation	location;
				location.m_Position = SCompilerLocation::kNodeFormBit;
				location.m_LineWord = 0;
				return location;
			}

			SCompilerLocation	GraphLocation(const CFrontendBuildScope &scope)
			{
				SCompilerLocation	location = SCompilerLocation::NodeForm(0xFFFFFFFFu, 0xFFFFFFFFu);
				if (scope.Graph() != nullptr)
					location.m_Origins.PushBack(u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(scope.Graph()))));
				return location;
			}

			bool	AppendCopy(CFunction &dst, const SOp &src)
			{
				const u32	p = dst.AppendInstruction(Opcode_NOP, SCompilerLocation());
				return p != kInvalidIndex && dst.At(p).CopyFrom(src);
			}

			bool	AppendLoad(CFunction &dst, const SCompilerLocation &location, CRegID result, u32 external)
			{
				const u32	p = dst.AppendInstruction(Opcode_LoadExternal, location);
				if (p == kInvalidIndex)
					return false;
				SOp	&op = dst.At(p);
				// The splits pass the register of the definition left out of this program, so the
				// copied readers keep their operands.
				op.m_Result = result;
				op.m_ExternalIndex = external;
				op.m_Aux = kInvalidIndex;
				return true;
			}

			bool	AppendStore(CFunction &dst, const SCompilerLocation &location, u32 external, CRegID value)
			{
				const u32	p = dst.AppendInstruction(Opcode_StoreToExternal, location);
				if (p == kInvalidIndex)
					return false;
				SOp	&op = dst.At(p);
				op.m_ExternalIndex = external;
				op.m_Aux = kInvalidIndex;
				return op.AppendOperand(value);
			}

			CStringId	CarryName(CRegID reg)
			{
				const CString	name = RegisterName(reg);
				return CStringId(CString::Format("internal_%s", name.Data() != nullptr ? name.Data() : ""));
			}

			void	WriteCarryExternal(CCompilerIRExternalsDef::SExternal &external, CRegID reg, u32 sourceHash, u32 metaWord)
			{
				const s32	type = reg.TypeID();
				external.m_Name = CarryName(reg);
				external.m_OwnerIndex = sourceHash;
				external.m_TypeName = CStringId(Compiler::BaseTypeName(type));
				external.m_Type = type;
				external.m_Size = Compiler::BaseTypeDesc(type).m_Size;
				external.m_MetaType = MetaType_Stream;
				external.m_Restrictions = 0;
				external.m_LocationWord = metaWord;
				// Neither bit 4 nor bit 8 is set, the bits DiagnoseExternals takes for access from
				// outside, so a carry counts as initialised only through a store in some program.
				external.m_Access = 3;
			}

			u32		FindExternal(const CCompilerIRExternalsDef &externals, CStringId name, bool last)
			{
				u32	found = kInvalidIndex;
				for (u32 e = 0; e < externals.Count(); ++e)
				{
					if (externals[e].m_Name != name)
						continue;
					found = e;
					if (!last)
						break;
				}
				return found;
			}

			bool	ReserveCommittedRegisters(CCompilerIRFunctionEditor &editor)
			{
				const CFunction	*fn = editor.Function();
				if (fn == nullptr)
					return false;
				for (u32 m = MetaType_Normal; m < MetaType_Count; ++m)
				{
					const u32	count = fn->RegisterCounts()[m];
					// Touching the highest index grows the table in one step: with 12 registers
					// handed out and a table of 8, index 11 is touched. A count above the table
					// size is at least 1, so count - 1 cannot wrap.
					if (count > editor.TableCount(m) && count <= CRegID::kMaxIndex + 1 &&
						!editor.TouchRegister(CRegID::Make(count - 1, m - 1, BaseType_Float), kInvalidIndex))
						return false;
				}
				return true;
			}

			void	InheritRegisterCounts(CFunction &target, const CFunction &source)
			{
				for (u32 m = 0; m < MetaType_Count; ++m)
				{
					// Counts are only raised, so a target that has handed out more registers keeps
					// its own count.
					if (source.RegisterCounts()[m] > target.RegisterCounts()[m])
						target.RegisterCounts()[m] = source.RegisterCounts()[m];
				}
			}

			bool	CRegisterMap::Init(const CCompilerIRFunctionEditor &editor)
			{
				for (u32 m = 0; m < MetaType_Count; ++m)
				{
					m_Tables[m].Clear();
					if (!m_Tables[m].Resize(editor.TableCount(m)))
						return false;
					for (u32 &v : m_Tables[m])
						v = kInvalidIndex;
				}
				return true;
			}

			// Invalid registers and indices past the table read as unset, so lookups need no prior
			// Set.
			u32		CRegisterMap::Get(CRegID reg) const
			{
				if (!reg.Valid())
					return kInvalidIndex;
				const TArray<u32>	&t = m_Tables[reg.MetaType()];
				return reg.Index() < t.Count() ? t[reg.Index()] : kInvalidIndex;
			}

			bool	CRegisterMap::Set(CRegID reg, u32 value)
			{
				if (!reg.Valid())
					return false;
				TArray<u32>	&t = m_Tables[reg.MetaType()];
				if (reg.Index() >= t.Count())
				{
					const u32	old = t.Count();
					// Grows by half the index plus a margin to keep resizes rare: index 10 gives
					// 10 + 1 + 5 + 8 = 24 entries.
					if (!t.Resize(reg.Index() + 1 + reg.Index() / 2 + 8))
						return false;
					// New entries must read as unset, since 0 would mean the caller's first carry.
					for (u32 i = old; i < t.Count(); ++i)
						t[i] = kInvalidIndex;
				}
				t[reg.Index()] = value;
				return true;
			}
		}
	}
}
