// Disassembly texts of the bytecode instructions.
#include "cp_ir_ops.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace IR
		{
			namespace
			{
				typedef TMemoryView<const SCompilerIRExternalFunction>	TFunctions;

				// The register's type name; an object reference reads "PTR" in loads
				// and stores.
				const char	*TypeText(CRegID reg, bool pointerForClass)
				{
					if (!reg.Valid())
						return "void";
					if (reg.TypeBits() == 0)
						return pointerForClass ? "PTR" : "class";
					return BaseTypeName(reg.TypeID());
				}

				bool	ExternalName(const CCompilerIRExternalsDef &externals, u32 index, const char *&outName)
				{
					if (index >= externals.Count())
						return false;
					outName = externals[index].m_Name.ToStringView().Data();
					if (outName == nullptr)
						outName = "";
					return true;
				}

				// "vr2" and the result's meta type, or nothing without a result.
				void	Begin(SOpcodeDisasReport &report, CRegID result, u32 size)
				{
					report.m_Size = size;
					report.m_MetaType = result.MetaType();
					report.m_Text = result.Valid() ? RegisterName(result) : CString();
				}

				void	AppendRegs(CString &text, std::initializer_list<CRegID> regs)
				{
					bool	first = true;
					for (const CRegID &r : regs)
					{
						if (!first)
							text += ", ";
						text += RegisterName(r);
						first = false;
					}
				}

				bool	DisasLoad(const CCompilerIRExternalsDef &externals, TFunctions, const u8 *in, SOpcodeDisasReport &report)
				{
					SOp_LoadExternal	op;
					const u32			size = SOp_LoadExternal::DecodeBytecode(in, op);
					const char			*name;
					if (!ExternalName(externals, op.m_External, name))
						return false;
					Begin(report, op.m_Result, size);
					report.m_Text += CString::Format(" = load<%s> \"%s\"", TypeText(op.m_Result, true), name);
					return true;
				}

				bool	DisasStore(const CCompilerIRExternalsDef &externals, TFunctions, const u8 *in, SOpcodeDisasReport &report)
				{
					SOp_StoreToExternal	op;
					const u32			size = SOp_StoreToExternal::DecodeBytecode(in, op);
					const char			*name;
					if (!ExternalName(externals, op.m_External, name))
						return false;
					Begin(report, CRegID(), size);
					report.m_Text = CString::Format("\"%s\" = store<%s> ", name, TypeText(op.m_Value, true));
					report.m_Text += RegisterName(op.m_Value);
					return true;
				}

				bool	DisasNoOpt(const CCompilerIRExternalsDef &, TFunctions, const u8 *in, SOpcodeDisasReport &report)
				{
					SOp_DisableOpts	op;
					SOp_DisableOpts::DecodeBytecode(in, op);
					Begin(report, op.m_Result, SOp_DisableOpts::kSize);
					report.m_Text += " = noopt ";
					report.m_Text += RegisterName(op.m_Source);
					return true;
				}

				bool	DisasDebug(const CCompilerIRExternalsDef &, TFunctions, const u8 *in, SOpcodeDisasReport &report)
				{
					SOp_Debug	op;
					SOp_Debug::DecodeBytecode(in, op);
					Begin(report, op.m_Result, SOp_Debug::kSize);
					report.m_Text += " = dbg(";
					report.m_Text += RegisterName(op.m_Source);
					report.m_Text += CString::Format(", 0x%08X)", op.m_Code);
					return true;
				}

				template<typename _Op>
				bool	DisasCast(const char *word, const u8 *in, SOpcodeDisasReport &report)
				{
					_Op	op;
					_Op::DecodeBytecode(in, op);
					Begin(report, op.m_Result, _Op::kSize);
					report.m_Text += CString::Format(" = %s<%s -> %s> ", word, TypeText(op.m_Source, false), TypeText(op.m_Result, false));
					report.m_Text += RegisterName(op.m_Source);
					return true;
				}

				bool	DisasReinterpret(const CCompilerIRExternalsDef &, TFunctions, const u8 *in, SOpcodeDisasReport &report)
				{
					return DisasCast<SOp_Reinterpret>("reinterpret", in, report);
				}

				bool	DisasTypeConverter(const CCompilerIRExternalsDef &, TFunctions, const u8 *in, SOpcodeDisasReport &report)
				{
					return DisasCast<SOp_TypeConverter>("typecast", in, report);
				}

				bool	DisasVectorConstructor(const CCompilerIRExternalsDef &, TFunctions, const u8 *in, SOpcodeDisasReport &report)
				{
					SOp_VectorConstructor	op;
					const u32				size = SOp_VectorConstructor::DecodeBytecode(in, op);
					Begin(report, op.m_Result, size);
					report.m_Text += CString::Format(" = ctor<%s> ", TypeText(op.m_Result, false));
					for (u32 i = 0; i < op.m_Count; ++i)
					{
						if (i != 0)
							report.m_Text += ", ";
						report.m_Text += RegisterName(op.m_Sources[i]);
					}
					return true;
				}

				bool	DisasSwizzle(const CCompilerIRExternalsDef &, TFunctions, const u8 *in, SOpcodeDisasReport &report)
				{
					static const char	*const kLetters[6] = { "x", "y", "z", "w", "0", "1" };
					SOp_VectorSwizzler	op;
					SOp_VectorSwizzler::DecodeBytecode(in, op);
					Begin(report, op.m_Result, SOp_VectorSwizzler::kSize);
					report.m_Text += CString::Format(" = swizzle<%s, %s, ", TypeText(op.m_Source, false), TypeText(op.m_Result, false));
					for (u32 i = 0; i < op.m_LaneCount; ++i)
						report.m_Text += op.m_Lanes[i] >= 1 && op.m_Lanes[i] <= 6 ? kLetters[op.m_Lanes[i] - 1] : "?";
					report.m_Text += "> ";
					report.m_Text += RegisterName(op.m_Source);
					return true;
				}

				bool	DisasPermute(const CCompilerIRExternalsDef &, TFunctions, const u8 *in, SOpcodeDisasReport &report)
				{
					SOp_VectorPermute	op;
					SOp_VectorPermute::DecodeBytecode(in, op);
					Begin(report, op.m_Result, SOp_VectorPermute::kSize);
					report.m_Text += " = vperm ";
					AppendRegs(report.m_Text, { op.m_Source, op.m_Indices });
					return true;
				}

				bool	DisasMathOp(const CCompilerIRExternalsDef &, TFunctions, const u8 *in, SOpcodeDisasReport &report)
				{
					SOp_MathOp	op;
					SOp_MathOp::DecodeBytecode(in, op);
					if (op.m_Op >= SOp_MathOp::Count)
						return false;
					Begin(report, op.m_Result, SOp_MathOp::kSize);
					report.m_Text += CString::Format(" = %s ", SOp_MathOp::Row(op.m_Op).m_Mnemonic);
					if (SOp_MathOp::Arity(op.m_Op) == 2)
						AppendRegs(report.m_Text, { op.m_Left, op.m_Right });
					else
						AppendRegs(report.m_Text, { op.m_Left });
					return true;
				}

				bool	DisasMathFunc(const CCompilerIRExternalsDef &, TFunctions, const u8 *in, SOpcodeDisasReport &report)
				{
					SOp_MathFunc	op;
					const u32		size = SOp_MathFunc::DecodeBytecode(in, op);
					if (op.m_Func >= SOp_MathFunc::Count)
						return false;
					Begin(report, op.m_Result, size);
					report.m_Text += CString::Format(" = %s ", SOp_MathFunc::GetFuncDesc(op.m_Func)->m_Name);
					if (in[0] == Opcode_MathFunc2)
						AppendRegs(report.m_Text, { op.m_Args[0], op.m_Args[1] });
					else
						AppendRegs(report.m_Text, { op.m_Args[0] });
					return true;
				}

				bool	DisasMathFunc3(const CCompilerIRExternalsDef &, TFunctions, const u8 *in, SOpcodeDisasReport &report)
				{
					SOp_MathFunc3	op;
					SOp_MathFunc3::DecodeBytecode(in, op);
					if (op.m_Func >= SOp_MathFunc3::Count)
						return false;
					Begin(report, op.m_Result, SOp_MathFunc3::kSize);
					report.m_Text += CString::Format(" = %s ", SOp_MathFunc3::FuncName(op.m_Func));
					AppendRegs(report.m_Text, { op.m_Args[0], op.m_Args[1], op.m_Args[2] });
					return true;
				}

				bool	DisasSelect(const CCompilerIRExternalsDef &, TFunctions, const u8 *in, SOpcodeDisasReport &report)
				{
					SOp_Select	op;
					SOp_Select::DecodeBytecode(in, op);
					Begin(report, op.m_Result, SOp_Select::kSize);
					report.m_Text += " = select ";
					AppendRegs(report.m_Text, { op.m_IfFalse, op.m_IfTrue, op.m_Mask });
					return true;
				}

				bool	DisasCall(const CCompilerIRExternalsDef &externals, TFunctions functions, const u8 *in, SOpcodeDisasReport &report)
				{
					SOp_FunctionCall	op;
					const u32			size = SOp_FunctionCall::DecodeBytecode(in, op);
					if (op.m_FunctionIndex >= functions.Count())
						return false;
					const char	*objectName = nullptr;
					if (op.m_ObjectExternal != kInvalidIndex && !ExternalName(externals, op.m_ObjectExternal, objectName))
						return false;
					const bool	streamed = (op.m_Flags & SOp_FunctionCall::Flag_Streamed) != 0;
					report.m_Size = size;
					report.m_MetaType = streamed ? u32(MetaType_Stream) : op.m_Result.MetaType();
					report.m_Text = CString::Format("call%s%s", streamed ? "[streamed]" : "", (op.m_Flags & SOp_FunctionCall::Flag_SRet) != 0 ? "[sret]" : "");
					if (objectName != nullptr)
						report.m_Text += CString::Format(" Obj(%s)", objectName);
					if (op.m_Result.Valid())
					{
						report.m_Text += " Ret(";
						report.m_Text += RegisterName(op.m_Result);
						report.m_Text += ")";
					}
					for (u32 i = 0; i < op.m_ArgCount; ++i)
					{
						bool	viewFlag;
						CRegID	reg;
						DecodeExternalRef(op.m_ArgBytes + SOp_FunctionCall::kArgSize * i, viewFlag, reg);
						report.m_Text += " ";
						report.m_Text += RegisterName(reg);
					}
					const char	*name = functions[op.m_FunctionIndex].m_Name.ToStringView().Data();
					report.m_Text += " ";
					report.m_Text += name != nullptr ? name : "";
					return true;
				}
			}

			const FOpcodeDisas	kOpcodeDisassemblers[Opcode_Count] =
			{
				&SOp_NOP::_DisasBytecode,	// 66
				&DisasLoad,					// 67
				&DisasStore,				// 68
				&SOp_NOP::_DisasBytecode,	// 69
				&SOp_NOP::_DisasBytecode,	// 70
				&SOp_NOP::_DisasBytecode,	// 71
				&SOp_NOP::_DisasBytecode,	// 72
				&SOp_NOP::_DisasBytecode,	// 73
				&DisasNoOpt,				// 74
				&DisasDebug,				// 75
				&DisasReinterpret,			// 76
				&DisasTypeConverter,		// 77
				&DisasVectorConstructor,	// 78
				&DisasSwizzle,				// 79
				&DisasPermute,				// 80
				&DisasMathOp,				// 81
				&DisasMathFunc,				// 82
				&DisasMathFunc,				// 83
				&DisasMathFunc3,			// 84
				&DisasSelect,				// 85
				&DisasCall,					// 86
			};
		}
	}
}
