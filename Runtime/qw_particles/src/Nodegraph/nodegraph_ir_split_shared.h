// What the program splits share: the location words they read, the
// defining-instruction lookup, exact instruction copies, the empty location
// of inserted loads and stores, and the carry externals.
#pragma once

#include "ps_nodegraph_frontend_split.h"
#include "ps_nodegraph_frontend_context.h"

#include "cp_ir_function.h"
#include "cp_ir_function_editor.h"
#include "cp_ir_module.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace SplitShared
		{
			typedef Compiler::IR::CRegID		CRegID;
			typedef Compiler::IR::SOp_Generic	SOp;

			inline u32	&Tag(SOp &op) { return op.m_Location.m_Trailing[LocationWord_Tag]; }
			inline u32	&Stage(SOp &op) { return op.m_Location.m_Trailing[LocationWord_Stage]; }
			inline u32	&Rate(SOp &op) { return op.m_Location.m_Trailing[LocationWord_Frequency]; }
			inline u32	&Meta(SOp &op) { return op.m_Location.m_Trailing[LocationWord_MetaData]; }
			inline u32	&Fence(SOp &op) { return op.m_Location.m_Trailing[LocationWord_FenceId]; }
			inline u32	Tag(const SOp &op) { return op.m_Location.m_Trailing[LocationWord_Tag]; }
			inline u32	Stage(const SOp &op) { return op.m_Location.m_Trailing[LocationWord_Stage]; }
			inline u32	Rate(const SOp &op) { return op.m_Location.m_Trailing[LocationWord_Frequency]; }
			inline u32	Meta(const SOp &op) { return op.m_Location.m_Trailing[LocationWord_MetaData]; }
			inline u32	Fence(const SOp &op) { return op.m_Location.m_Trailing[LocationWord_FenceId]; }

			// Spawn at rate-once, or evolve at a rate.
			inline bool	IsSettled(const SOp &op)
			{
				return (Stage(op) == ExecStage_Spawn && Rate(op) == 0) || (Stage(op) == ExecStage_Evolve && Rate(op) != 0);
			}
			// A register of the untyped object row.
			inline bool	IsObjectRegister(CRegID reg) { return reg.Valid() && reg.TypeBits() == 0; }
			inline bool	IsCall(const SOp &op, u32 nameWord) { return op.m_Opcode == Compiler::IR::Opcode_FunctionCall && op.m_NameWord == nameWord; }

			// The position of the live instruction that writes `reg` (aliases
			// followed), kInvalidIndex for constants, inputs and values that
			// nothing writes.
			u32		DefiningOf(const CCompilerIRFunctionEditor &editor, CRegID reg);

			// First word 0x80000000, second 0, no origins, every further word 0.
			SCompilerLocation	EmptyLocation();
			// A location with no pin whose only origin is the build's graph.
			SCompilerLocation	GraphLocation(const CFrontendBuildScope &scope);

			// Appends a copy of `src` keeping every field; false when out of memory.
			bool	AppendCopy(Compiler::IR::CFunction &dst, const SOp &src);
			bool	AppendLoad(Compiler::IR::CFunction &dst, const SCompilerLocation &location, CRegID result, u32 external);
			bool	AppendStore(Compiler::IR::CFunction &dst, const SCompilerLocation &location, u32 external, CRegID value);

			// "internal_" and the register's printed name.
			CStringId	CarryName(CRegID reg);
			// The fields of a carry external of `reg`: Stream, access flags 3,
			// access rights 0, the register's type, the given hash and meta word.
			void	WriteCarryExternal(CCompilerIRExternalsDef::SExternal &external, CRegID reg, u32 sourceHash, u32 metaWord);
			// The index of the first (or the last) external of that name.
			u32		FindExternal(const CCompilerIRExternalsDef &externals, CStringId name, bool last = false);

			// Carry storage is named after registers, so a register a pass made
			// must not take the name of one an earlier pass removed: the
			// editor's tables grow to the counts the function (or the one it
			// came from) has already handed out.
			bool	ReserveCommittedRegisters(CCompilerIRFunctionEditor &editor);
			void	InheritRegisterCounts(Compiler::IR::CFunction &target, const Compiler::IR::CFunction &source);

			// Per register (by meta type and index), one u32 of the caller's
			// choosing, kInvalidIndex until set; sized from an editor's tables.
			class CRegisterMap
			{
			public:
				bool	Init(const CCompilerIRFunctionEditor &editor);
				u32		Get(CRegID reg) const;
				bool	Set(CRegID reg, u32 value);
			private:
				TArray<u32>		m_Tables[Compiler::IR::MetaType_Count];
			};

			// A bound editor that commits and unbinds when it goes out of scope.
			class CScopedEditor
			{
			public:
				explicit CScopedEditor(CCompilerMessageStream *messages) : m_Editor(messages) {}
				~CScopedEditor() { End(); }
				bool	Begin(CCompilerIR *ir, const Compiler::IR::PFunction &function)
				{
					End();
					m_Bound = m_Editor.Begin(ir, function);
					return m_Bound && ReserveCommittedRegisters(m_Editor);
				}
				void	End()
				{
					if (m_Bound)
						m_Editor.CommitRegisterCounts();
					m_Bound = false;
				}
				CCompilerIRFunctionEditor	&operator*() { return m_Editor; }
				CCompilerIRFunctionEditor	*operator->() { return &m_Editor; }
			private:
				CCompilerIRFunctionEditor	m_Editor;
				bool						m_Bound = false;
			};
		}
	}
}
