// What the registers hold as a stream runs (see cbvm_bytecode.h): one walk
// over a validated stream, in the order its instructions run, with one word
// per named register telling what it holds.
#include "cbvm_bytecode.h"
#include "cbvm_exec.h"

#include "cp_ir_ops.h"
#include "cp_value_types.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			using Compiler::IR::SOp_MathOp;

			// A register's state: bits 0-7 its type row + 1 (0: nothing written
			// yet), bits 8-31 the external + 1 whose ld gave the handle it holds
			// (0: none). External indices are 16-bit, so they fit.
			constexpr u32	kNothing = 0;

			inline u32	State(u32 row, u32 external) { return (row + 1) | (external != kInvalidIndex ? (external + 1) << 8 : 0u); }
			inline u32	HeldRow(u32 state) { return (state & 0xFFu) - 1; }
			inline u32	HeldExternal(u32 state) { return (state >> 8) != 0 ? (state >> 8) - 1 : kInvalidIndex; }

			// Whether a register written as `held` may be read as `read`: a handle
			// only as a handle; a value as any value of its element size (a
			// comparison's bool lanes are read as int bits by the masks that use
			// them).
			inline bool	Holds(u32 held, u32 read)
			{
				if (held == 0 || read == 0)
					return held == read;
				return kTypeElementSize[held] == kTypeElementSize[read];
			}

			// A register's type as the faults name it: the class type's registers
			// hold object handles.
			const char	*TypeWord(s32 type)
			{
				if (type == BaseType_Class)
					return "handle";
				return Compiler::IsValidBaseType(type) ? Compiler::BaseTypeName(type) : "?";
			}

			class CFlow
			{
			public:
				CFlow(const SProgramLimits &limits, const SRegisterUse &use, SProgramFlow *out) : m_Limits(limits), m_Out(out)
				{
					for (u32 c = 1; c < 4; ++c)
					{
						m_First[c] = m_Count;
						m_Count += use.m_ClassCounts[c];
					}
				}

				bool	Init()
				{
					if (m_Count != 0 && !m_States.Resize(m_Count))
						return false;
					if (m_Out == nullptr)
						return true;
					m_Out->m_Calls.Clear();
					m_Out->m_ExternalMoves.Clear();
					if (!m_Out->m_ExternalMoves.Resize(m_Limits.m_ExternalCount))
						return false;
					for (u8 &moves : m_Out->m_ExternalMoves)
						moves = 0;
					return true;
				}

				// Reads `word` as its type: false (the fault described) when it holds
				// nothing or another kind. Constants always hold what is read. The
				// handle's external goes to `outExternal` (when given).
				bool	Read(u32 word, u32 offset, SFlowFault &outFault, u32 *outExternal = nullptr)
				{
					if (outExternal != nullptr)
						*outExternal = kInvalidIndex;
					if (word == kNoRegister || RegClass(word) == Compiler::IR::RegClass_Constant)
						return true;
					const u32	state = m_States[Slot(word)];
					if (state == kNothing || !Holds(HeldRow(state), RegTypeRow(word)))
					{
						outFault.m_Fault = state == kNothing ? Flow_Unwritten : Flow_OtherType;
						outFault.m_Offset = offset;
						outFault.m_Word = word;
						outFault.m_HeldRow = state == kNothing ? 0u : HeldRow(state);
						return false;
					}
					if (outExternal != nullptr)
						*outExternal = HeldExternal(state);
					return true;
				}

				void	Write(u32 word, u32 external)
				{
					if (word != kNoRegister && RegClass(word) != Compiler::IR::RegClass_Constant)
						m_States[Slot(word)] = State(RegTypeRow(word), RegTypeRow(word) == 0 ? external : kInvalidIndex);
				}

				void	Moved(u32 external, u8 move)
				{
					if (m_Out != nullptr && external < m_Out->m_ExternalMoves.Count())
						m_Out->m_ExternalMoves[external] |= move;
				}

				bool	Called(const SCallSite &site) { return m_Out == nullptr || m_Out->m_Calls.PushBack(site) != kInvalidIndex; }

				const SRuntimeExternal	*External(u32 index) const
				{
					return m_Limits.m_Externals != nullptr && index < m_Limits.m_ExternalCount ? &m_Limits.m_Externals[index] : nullptr;
				}

			private:
				u32		Slot(u32 word) const { return m_First[RegClass(word)] + RegIndex(word); }

				const SProgramLimits	&m_Limits;
				SProgramFlow			*m_Out;
				u32						m_First[4] = {};
				u32						m_Count = 0;
				TArray<u32>				m_States;
			};

			bool	Call(CFlow &flow, const u8 *in, u32 offset, SFlowFault &outFault, bool &outOfMemory)
			{
				SCallSite	site;
				site.m_Offset = offset;
				site.m_Object = ReadExt(in + 2);
				site.m_Function = ReadU16(in + 4);
				site.m_ArgumentCount = in[6] <= kMaxCallArgs ? in[6] : kMaxCallArgs;
				for (u32 j = 0; j < site.m_ArgumentCount; ++j)
				{
					SCallArgument	&argument = site.m_Arguments[j];
					argument.m_Word = ReadU32(in + kCallHeaderSize + kCallArgSize * j + 1);
					if (!flow.Read(argument.m_Word, offset, outFault, &argument.m_External))
						return false;
				}
				flow.Moved(site.m_Object, ExternalMove_CalledOn);
				flow.Write(ReadU32(in + 7), kInvalidIndex);
				outOfMemory = !flow.Called(site);
				return !outOfMemory;
			}

			// One instruction: its reads first (a result may name a source),
			// then its write.
			bool	Step(CFlow &flow, const u8 *in, u32 offset, u32 length, SFlowFault &outFault, bool &outOfMemory)
			{
				const u32	opcode = in[0];
				if (opcode == MetaOp_Call)
					return Call(flow, in, offset, outFault, outOfMemory);
				if (opcode == MetaOp_Load || opcode == MetaOp_Store || opcode == MetaOp_StoreZero)
					flow.Moved(ReadExt(in + (opcode == MetaOp_StoreZero ? 1 : 5)), opcode == MetaOp_Load ? ExternalMove_Loaded : ExternalMove_Stored);
				if (opcode == MetaOp_Load)
				{
					// An ld its external skips leaves the register as it was.
					const u32	k = ReadExt(in + 5);
					const SRuntimeExternal	*external = flow.External(k);
					if (external == nullptr || (external->m_SkipFlags & 1u) == 0)
						flow.Write(ReadU32(in + 1), k);
					return true;
				}

				// Every other op: the layout's sources (vct's list too), then its
				// result. A handle copied through (sel, dup) keeps its external
				// when every handle it reads has the same.
				const SMetaOpLayout	&layout = LayoutOf(opcode);
				u32		external = kInvalidIndex;
				bool	first = true;
				const auto	read = [&](u32 word)
				{
					u32	from = kInvalidIndex;
					if (!flow.Read(word, offset, outFault, &from))
						return false;
					if (word != kNoRegister && RegTypeRow(word) == 0)
					{
						external = first || from == external ? from : kInvalidIndex;
						first = false;
					}
					return true;
				};
				u32	result = kNoRegister;
				for (const SLayoutField &field : layout.m_Fields)
				{
					if (field.m_Kind == Field_End)
						break;
					switch (field.m_Kind)
					{
					case Field_Result:
					case Field_ResultOpt:
						result = ReadU32(in + field.m_Offset);
						break;
					case Field_Source:
					case Field_SourceOpt:
						if (!read(ReadU32(in + field.m_Offset)))
							return false;
						break;
					case Field_RightOperand:
						// Unary operators never read their second operand.
						if (SOp_MathOp::Arity(in[1] < SOp_MathOp::Count ? in[1] : 0) != 1 && !read(ReadU32(in + field.m_Offset)))
							return false;
						break;
					default:
						break;
					}
				}
				if (layout.m_Rule == Length_Sources)
				{
					for (u32 o = kVctSourcesOffset; o < length; o += 4)
					{
						if (!read(ReadU32(in + o)))
							return false;
					}
				}
				flow.Write(result, external);
				return true;
			}
		}

		bool	CheckRegisterFlow(TMemoryView<const u8> bytecode, const SProgramLimits &limits, const SRegisterUse &use, SFlowFault &outFault, SProgramFlow *outFlow)
		{
			outFault = SFlowFault();
			CFlow	flow(limits, use, outFlow);
			if (!flow.Init())
				return false;
			bool	outOfMemory = false;
			for (u32 offset = 0; offset < bytecode.Count();)
			{
				const u8	*in = bytecode.Data() + offset;
				const u32	length = InstructionLength(in, bytecode.Count() - offset);
				if (length == 0 || !Step(flow, in, offset, length, outFault, outOfMemory))
					return false;
				offset += length;
			}
			return true;
		}

		CString	RegisterName(u32 word)
		{
			if (word == kNoRegister)
				return CString("no register");
			static const char	*const kClasses[4] = { "cr", "vr", "ir", "sr" };
			const s32	type = s32(RegTypeRow(word)) - 1;
			return CString::Format("%s%u:%s", kClasses[RegClass(word)], RegIndex(word), TypeWord(type));
		}

		CString	DescribeFlowFault(const SFlowFault &fault)
		{
			switch (fault.m_Fault)
			{
			case Flow_Unwritten:
				return CString::Format("reads register %s, which no earlier instruction wrote", RegisterName(fault.m_Word).Data());
			case Flow_OtherType:
			{
				const s32	held = s32(fault.m_HeldRow) - 1;
				const char	*type = TypeWord(held);
				const bool	vowel = type[0] == 'i' || type[0] == 'u';
				return CString::Format("reads register %s, which holds %s %s", RegisterName(fault.m_Word).Data(), vowel ? "an" : "a", type);
			}
			default:
				return CString();
			}
		}
	}
}
