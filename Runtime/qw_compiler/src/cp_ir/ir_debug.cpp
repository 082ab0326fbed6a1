// Text forms of types, registers, constants and instructions, and the
// function listing.
#include "cp_ir_debug.h"
#include "cp_float_literal.h"
#include "cp_log.h"

#include "kr_log.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	namespace IRDebug
	{
		// Appends one to four spaces, never zero: a length of 5 gets 3 and a length of 8 gets a
		// full 4. Text added afterwards therefore starts on a multiple of four and stays apart
		// from what came before, which is why the callers add no separator of their own.
		void	PadToTabStop(CString &text)
		{
			static const char	kSpaces[] = "    ";
			text.Append(kSpaces, 4 - (text.Length() % 4));
		}

		CString	TypeName(CRegID reg)
		{
			// An invalid register has no type to show, so it prints as void before its type bits
			// are looked at.
			if (!reg.Valid())
				return CString("void");
			// The type bits hold the base type id plus one, with zero kept for pointers. Bits of 1
			// thus name type id 0, and bits beyond BaseType_Last + 1 match no base type and print
			// as void.
			const u32	bits = reg.TypeBits();
			CString		name(bits == 0 ? "pointer" : (bits > BaseType_Last + 1 ? "void" : Compiler::BaseTypeName(s32(bits) - 1)));
			// A three-letter name grows to four characters here. When InstructionText then pads
			// the result again it reaches column 8, the same column as names of four to seven
			// letters, so register names line up.
			if (name.Length() < 4)
				PadToTabStop(name);
			return name;
		}

		// An empty result means the constant has no text form. OperandText relies on that to fall
		// back to the register name, so a new type must either produce text or keep returning
		// empty.
		CString	ConstantText(const SCompilerIRConstant &entry, s32 typeId, u32 mode)
		{
			// The two ends of the id range differ: ids above the last base type give a literal 0,
			// while ids below the first give the empty result.
			if (typeId > BaseType_Last)
				return CString("0");
			if (typeId < BaseType_First)
				return CString();
			const Compiler::SBaseTypeDesc	&desc = Compiler::BaseTypeDesc(typeId);
			// Limits the loops below to four lanes, whatever dimension the type descriptor
			// reports.
			const u32	lanes = desc.m_Dimension > 4 ? 4 : desc.m_Dimension;
			CString		body;
			switch (desc.m_ScalarType)
			{
			case BaseType_Float:
			{
				// Lanes are compared as raw bits, not as floats. Positive and negative zero
				// therefore count as different, and NaNs with the same bits count as equal, so
				// collapsing lanes loses no information.
				bool	allEqual = true;
				for (u32 i = 1; i < lanes; ++i)
					allEqual &= entry.m_Lanes[i] == entry.m_Lanes[0];
				// A vector whose lanes all match is written with one value: lanes 1, 1, 1 give a
				// single 1 inside the constructor, while 1, 2, 1 give all three. A scalar skips
				// the comparison loop and also prints one value.
				const u32	printed = allEqual ? 1 : lanes;
				for (u32 i = 0; i < printed; ++i)
				{
					// The lane holds the bit pattern of the float. Copying the bytes reinterprets
					// it without a numeric conversion, which a plain cast would do.
					float	f;
					__builtin_memcpy(&f, &entry.m_Lanes[i], 4);
					Compiler::FormatFloatLiteral(body, "", i == 0 ? 2 : 1, mode, f);
				}
				break;
			}
			case BaseType_Int:
				for (u32 i = 0; i < lanes; ++i)
				{
					const s32	v = s32(entry.m_Lanes[i]);
					const char	*sep = i + 1 < lanes ? "," : "";
					// Values above 16384 switch to hexadecimal: 16384 prints in decimal and 16385
					// as 0x4001. Negative values stay decimal because the comparison is signed.
					// Unlike floats, equal lanes are not collapsed.
					body += v > 16384 ? CString::Format("0x%X%s", u32(v), sep) : CString::Format("%d%s", v, sep);
				}
				break;
			case BaseType_Bool:
				for (u32 i = 0; i < lanes; ++i)
				{
					const u32	v = entry.m_Lanes[i];
					const char	*sep = i + 1 < lanes ? "," : "";
					// True is the all-ones pattern, not 1. Any other non-zero value is shown in
					// hexadecimal, so a lane holding 1 prints as 0x1 and can be told apart from a
					// real true.
					body += v == 0xFFFFFFFFu ? CString::Format("true%s", sep) : (v == 0 ? CString::Format("false%s", sep) : CString::Format("0x%X%s", v, sep));
				}
				break;
			default:
				return CString();
			}
			// A scalar type is its own scalar type, so its value stands bare. A vector wraps the
			// lanes in its type name, so a three-lane integer prints as the name followed by
			// (1,2,3).
			if (desc.m_ScalarType == typeId)
				return body;
			CString	text(desc.m_Name);
			text += "(";
			text += body;
			text += ")";
			return text;
		}

		CString	OperandText(const CCompilerIR *ir, CRegID reg, bool inlineConstants, u32 mode)
		{
			// Inlining needs a module and an index inside its constant pool. If either is lacking,
			// the operand is still printed, under its register name.
			if (!reg.IsConstant() || !inlineConstants || ir == nullptr || reg.Index() >= ir->ConstantCount())
				return RegisterName(reg);
			CString	text = ConstantText(ir->Constants()[reg.Index()], reg.TypeID(), mode);
			return text.Empty() ? RegisterName(reg) : text;
		}

		namespace
		{

			// Null means the module or the index is missing, while an external whose name has no
			// text gives an empty string. InstructionText depends on the difference: loads and
			// stores give up on null but still print an empty name.
			const char	*ExternalNameOrNull(const CCompilerIR *ir, u32 index)
			{
				if (ir == nullptr || index >= ir->Externals().Count())
					return nullptr;
				const char	*name = ir->Externals()[index].m_Name.ToStringView().Data();
				return name != nullptr ? name : "";
			}

			// The top byte of s selects the kind of test. Kind 0 reads a stage from the low byte;
			// kind 1 reads a level from the low byte and a comparison from the next. For example,
			// 0x01000403 gives ", execFreq, high, ge". Other kinds add nothing. The returned
			// pointer belongs to out, so out must outlive its use.
			const char	*StaticTestText(CString &out, u32 s)
			{
				static const char	*const kStages[3] = { ", ?", ", spawn", ", evolve" };
				static const char	*const kLevels[5] = { ", ?", ", low", ", medium", ", high", ", full" };
				static const char	*const kCmps[6] = { ", eq", ", ne", ", le", ", lt", ", ge", ", gt" };
				const u32	kind = s >> 24;
				if (kind == 0)
				{
					out += ", execStage";
					const u32	stage = s & 0xFF;
					out += stage < 3 ? kStages[stage] : ", ?";
				}
				else if (kind == 1)
				{
					out += ", execFreq";
					const u32	level = s & 0xFF;
					const u32	cmp = (s >> 8) & 0xFF;
					out += level < 5 ? kLevels[level] : ", ?";
					out += cmp < 6 ? kCmps[cmp] : ", ?";
				}
				return out.Str();
			}

			// The returned head includes the equals sign and the opening parenthesis; the caller
			// adds the operand and closes it. Adding 256 changes the text for 1 and 2, from the
			// fast form to the plain one, but 0 and 256 read the same. Values outside those six
			// fall through to dudv.
			const char	*DerivativeHead(u32 d)
			{
				if (d == 0 || d == 256)
					return " = dxdF(";
				if (d == 1 || d == 2)
					return " = fast.dxdt(";
				if (d == 257 || d == 258)
					return " = dxdt(";
				return " = dudv(";
			}

		}

		// Cases that can be printed return directly, while a break leads to the
		// unknown-instruction text at the end. A load or store whose external can't be resolved
		// returns an empty string instead, so callers must accept a line without text.
		CString	InstructionText(const CCompilerIR *ir, const SOp_Generic &op, bool inlineConstants, TArray<SPositionRecord> *positions, u32 mode)
		{
			CString		text;
			// Every register or operand written records where its text stands.
			const auto	record = [&](CRegID reg, u32 start)
			{
				// The record holds the register value, the start offset and the offset just past
				// the last character. Offsets count from the start of the returned string, so a
				// caller that puts a prefix before it has to shift them.
				if (positions != nullptr)
					positions->PushBack(SPositionRecord{ u32(reg.Value()), start, text.Length() });
			};
			const auto	put = [&](CRegID reg)
			{
				// The start is taken before appending, since OperandText may give a constant of
				// any length and the end is read from the text afterwards.
				const u32	start = text.Length();
				text += OperandText(ir, reg, inlineConstants, mode);
				record(reg, start);
			};
			const auto	putAll = [&]()
			{
				for (u32 i = 0; i < op.OperandCount(); ++i)
				{
					if (i != 0)
						text += ", ";
					put(op.m_Operands[i]);
				}
			};
			const auto	putDecl = [&]()
			{
				// This assigns text instead of appending to it, so putDecl has to run before
				// anything else is written. The recorded span covers the register name and leaves
				// out the type and padding.
				text = TypeName(op.m_Result);
				PadToTabStop(text);
				const u32	start = text.Length();
				text += RegisterName(op.m_Result);
				record(op.m_Result, start);
			};
			switch (op.m_Opcode)
			{
			case Opcode_NOP:
				return CString("// <Opcode_NOP>");
			case Opcode_LoadExternal:
			{
				const char	*name = ExternalNameOrNull(ir, op.m_ExternalIndex);
				if (name == nullptr)
					return CString();
				putDecl();
				text += " = ";
				text += name;
				text += ";";
				return text;
			}
			case Opcode_StoreToExternal:
			{
				const char	*name = ExternalNameOrNull(ir, op.m_ExternalIndex);
				if (name == nullptr)
					return CString();
				text = name;
				text += " = ";
				put(op.Operand(0));
				text += ";";
				return text;
			}
			case Opcode_DiscretizationPoint:
			case Opcode_DuplicateAtSpawn:
				putDecl();
				text += " = ";
				put(op.Operand(0));
				text += op.m_Opcode == Opcode_DiscretizationPoint ? "; // DiscretizationPoint, intermediate stage" : "; // DuplicateAtSpawn, intermediate stage";
				return text;
			case Opcode_StaticTest:
			{
				putDecl();
				text += " = stcmp(";
				put(op.Operand(0));
				CString	test;
				text += StaticTestText(test, op.m_SubOp);
				text += "); // StaticTest, intermediate stage";
				return text;
			}
			case Opcode_PartialDerivative:
				putDecl();
				text += DerivativeHead(op.m_SubOp);
				put(op.Operand(0));
				text += "); // PartialDerivative, intermediate stage";
				return text;
			case Opcode_Integrate:
				putDecl();
				text += " = integ(";
				put(op.Operand(0));
				text += ") // Integrate, intermediate stage";
				return text;
			case Opcode_DisableOpts:
				putDecl();
				text += " = noopt(";
				put(op.Operand(0));
				text += ");";
				return text;
			case Opcode_Debug:
				putDecl();
				text += " = dbg(";
				put(op.Operand(0));
				text += CString::Format(", 0x%08X", op.m_SubOp);
				text += ");";
				return text;
			case Opcode_Reinterpret:
			{
				const s32	t = op.m_Result.TypeID();
				putDecl();
				// Quaternion is tested before the float check, so it keeps its own function name
				// whatever that check answers for it.
				text += t == BaseType_Quaternion ? " = asorientation(" : (Compiler::IsFloatType(t) ? " = asfloat(" : " = asint(");
				put(op.Operand(0));
				text += ");";
				return text;
			}
			case Opcode_TypeConverter:
			case Opcode_VectorConstructor:
				putDecl();
				text += " = ";
				text += Compiler::BaseTypeName(op.m_Result.TypeID());
				text += "(";
				// A conversion prints just its first operand, while a constructor lists every
				// operand it was given.
				if (op.m_Opcode == Opcode_TypeConverter)
					put(op.Operand(0));
				else
					putAll();
				text += ");";
				return text;
			case Opcode_VectorSwizzler:
				putDecl();
				text += " = ";
				put(op.Operand(0));
				text += ".";
				// The bound of four holds even if the lane count is larger, so at most four
				// selectors are read and printed.
				for (u32 i = 0; i < op.m_LaneCount && i < 4; ++i)
				{
					const char	c = SwizzleComponentChar(op.m_Lanes[i]);
					text.Append(&c, 1);
				}
				text += ";";
				return text;
			case Opcode_VectorPermute:
				putDecl();
				text += " = permute(";
				put(op.Operand(0));
				text += ", ";
				put(op.Operand(1));
				text += ");";
				return text;
			case Opcode_MathOp:
			{
				// The sub-opcode is checked before it is used to look up a row. An out-of-range
				// value breaks out and prints as an unknown instruction.
				if (op.m_SubOp >= SOp_MathOp::Count)
					break;
				const SOp_MathOp::SOpRow	&row = SOp_MathOp::Row(op.m_SubOp);
				putDecl();
				text += " = ";
				// The operand count, not the operator row, decides between the infix and the
				// prefix form.
				if (op.OperandCount() >= 2)
				{
					put(op.Operand(0));
					text += row.m_Text;
					put(op.Operand(1));
				}
				else
				{
					// Every one-operand operator is a prefix.
					text += row.m_Text;
					put(op.Operand(0));
				}
				text += ";";
				return text;
			}
			case Opcode_MathFunc1:
			case Opcode_MathFunc2:
			{
				if (op.m_SubOp >= SOp_MathFunc::Count)
					break;
				const SOp_MathFunc::SFuncDesc	*desc = SOp_MathFunc::GetFuncDesc(op.m_SubOp);
				putDecl();
				text += " = ";
				text += desc->m_Name;
				text += "(";
				put(op.Operand(0));
				if (op.m_Opcode == Opcode_MathFunc2)
				{
					text += ", ";
					put(op.Operand(1));
				}
				text += ");";
				return text;
			}
			case Opcode_MathFunc3:
			case Opcode_Select:
				putDecl();
				text += " = ";
				text += op.m_Opcode == Opcode_Select ? "select" : SOp_MathFunc3::FuncName(op.m_SubOp);
				text += "(";
				put(op.Operand(0));
				text += ", ";
				put(op.Operand(1));
				text += ", ";
				put(op.Operand(2));
				text += ");";
				return text;
			case Opcode_FunctionCall:
			{
				if (op.m_Result.Valid())
				{
					putDecl();
					text += " = ";
				}
				// An invalid external index marks a call without an object. With one, the object
				// name and a dot come first, giving a form such as object.name(a, b).
				const char	*object = op.m_ExternalIndex != kInvalidIndex ? ExternalNameOrNull(ir, op.m_ExternalIndex) : nullptr;
				if (object != nullptr)
				{
					text += object;
					text += ".";
				}
				// The name carried by the instruction itself wins. The module's function table,
				// indexed by the sub-opcode, is consulted when that name is empty, so a call can
				// be printed even without a module.
				CStringId	name = CStringId::FromId(op.m_NameWord);
				if (name.Empty() && ir != nullptr && op.m_SubOp < ir->ExternalFunctions().Count())
					name = ir->ExternalFunctions()[op.m_SubOp].m_Name;
				const char	*nameText = name.ToStringView().Data();
				text += nameText != nullptr ? nameText : "";
				text += "(";
				putAll();
				text += ");";
				return text;
			}
			default:
				break;
			}
			// Reached through break, for opcodes without a case and for math sub-opcodes out of
			// range. A location in node form carries no line, so 0 is printed for it.
			const u32	line = op.m_Location.IsNodeForm() ? 0u : op.m_Location.Line();
			return CString::Format("// Unknown IR instruction (l.%d):  %d", s32(line), s32(op.m_Opcode));
		}

		//--------------------------------------------------------------------------
		// Function listing

		namespace
		{
			// Code and trailing comment are kept apart because the comment column depends on the
			// longest left part, which is known only once all lines have been built.
			struct SLine
			{
				CString	m_Left;
				CString	m_Right;
			};

			const char	*ReturnTypeName(s32 typeId)
			{
				if (typeId == BaseType_Class)
					return "pointer";
				if (typeId > BaseType_Last || typeId < BaseType_First)
					return "void";
				return Compiler::BaseTypeName(typeId);
			}

			// The listing prints exact constants: mode 0.
			constexpr u32	kListingPrecision = 0;
		}

		// Lines are collected first and appended to out only at the end. A null argument or a
		// failed insertion thus returns false with out as it was passed in.
		bool	FunctionListing(const CCompilerIR *ir, const CFunction *function, CString &out)
		{
			if (ir == nullptr || function == nullptr)
				return false;
			TArray<SLine>	lines;
			SLine			header;
			header.m_Left = "function ";
			// The function record has no return type of its own: scripts return through externals.
			header.m_Left += ReturnTypeName(BaseType_Void);
			PadToTabStop(header.m_Left);
			const char	*name = function->Name().ToStringView().Data();
			header.m_Left += name != nullptr ? name : "";
			header.m_Left += "(";
			bool	first = true;
			for (const CFunction::SArgument &arg : function->Arguments())
			{
				if (!first)
					header.m_Left += ", ";
				header.m_Left += Compiler::BaseTypeName(arg.m_Type);
				header.m_Left += " ";
				header.m_Left += RegisterName(arg.m_Register);
				first = false;
			}
			// The opening brace sits in the same entry after a line break. The entry has no right
			// part, so no padding is added after the brace.
			header.m_Left += ")\n{";
			if (lines.PushBack(std::move(header)) == kInvalidIndex)
				return false;

			for (u32 pos = 0; pos < function->Count(); ++pos)
			{
				const SOp_Generic		&op = function->At(pos);
				const SCompilerLocation	&loc = op.m_Location;
				SLine					line;
				line.m_Left = "    ";
				line.m_Left += InstructionText(ir, op, true, nullptr, kListingPrecision);
				line.m_Right = CString::Format("// @%04d: ", s32(pos));
				// The blank alternative is ten characters wide, the same as "Line: " plus a
				// two-digit number plus a comma and a space. This keeps the parent node column
				// aligned for line numbers up to 99.
				if (loc.IsTextForm())
					line.m_Right += CString::Format("Line: %2d, ", s32(loc.Line()));
				else
					line.m_Right += "          ";
				line.m_Right += CString::Format("parent node: %p", reinterpret_cast<void*>(ureg(loc.FirstOrigin())));
				// Pins exist for locations in node form. For the others, a flag bit inside the
				// line word marks a literal number and adds the user input note.
				if (loc.IsNodeForm())
					line.m_Right += CString::Format(" pin-In: %2d, pin-Out: %2d", loc.InputPin(), loc.OutputPin());
				else if ((loc.m_LineWord & SCompilerLocation::kNumberLiteralBit) != 0)
					line.m_Right += " DIRECT USER INPUT";
				if (op.m_Dependency.Valid())
				{
					line.m_Right += " dep = ";
					line.m_Right += OperandText(ir, op.m_Dependency, true, kListingPrecision);
				}
				if (lines.PushBack(std::move(line)) == kInvalidIndex)
					return false;
			}
			SLine	last;
			last.m_Left = "}";
			if (lines.PushBack(std::move(last)) == kInvalidIndex)
				return false;

			u32	longest = 0;
			for (const SLine &l : lines)
				longest = l.m_Left.Length() > longest ? l.m_Left.Length() : longest;
			// Rounds to the next multiple of four strictly beyond the longest left part: 20 gives
			// 24, and so does 23. At least one space therefore always separates code and comment.
			const u32	column = (longest + 4) & ~3u;
			for (const SLine &l : lines)
			{
				out += l.m_Left;
				if (!l.m_Right.Empty())
				{
					for (u32 n = l.m_Left.Length(); n < column; ++n)
						out += " ";
					out += l.m_Right;
				}
				out += "\n";
			}
			return true;
		}

		// The parameters come in the opposite order to FunctionListing. The result is printable
		// either way: a failure yields a script comment instead of an empty string.
		CString	FunctionListingOrError(const CFunction *function, const CCompilerIR *ir)
		{
			CString	text;
			if (FunctionListing(ir, function, text))
				return text;
			CString	error("// ERROR REGENERATING SCRIPT\n");
			error += text;
			return error;
		}

		void	DumpFunction(const CCompilerIR *ir)
		{
			if (ir == nullptr || ir->Function() == nullptr)
				return;
			const CFunction	&fn = *ir->Function();
			u32				counts[Opcode_Count] = {};
			u32				subAllocs = 0;
			for (u32 pos = 0; pos < fn.Count(); ++pos)
			{
				const SOp_Generic	&op = fn.At(pos);
				// The counter array starts at Opcode_First, so an opcode outside the known range
				// must not be used as an index. Such an instruction still counts in the total and
				// the operand check.
				if (IsOpcode(op.m_Opcode))
					++counts[op.m_Opcode - Opcode_First];
				// Counts instructions with more than four operands: one with four is left out and
				// one with five is included.
				if (op.OperandCount() > 4)
					++subAllocs;
			}
			const char	*name = fn.Name().ToStringView().Data();
			CString		text("Compiler IR : dumping function\n");
			text += CString::Format("==== Function \"%s\" ====\n", name != nullptr ? name : "");
			text += CString::Format("// Arglist sub-alloc count: %d\n", s32(subAllocs));
			text += CString::Format("// Instructions: %d\n", s32(fn.Count()));
			text += "// Opcode   Occurences";
			for (u32 i = 0; i < Opcode_Count; ++i)
			{
				// Starts a new commented row at every fourth opcode, so indices 0, 4 and 8 each
				// open one.
				text += i % 4 == 0 ? "\n// " : "    ";
				text += CString::Format("%-8s %-5d", OpcodeMnemonic(Opcode_First + i), s32(counts[i]));
			}
			text += "\n";
			text += FunctionListingOrError(&fn, ir);
			CLog::LogString(LogLevel_Info, Compiler::LogClass(), text);
		}
	}
}
