// Debug views of a module in bytecode form: regenerated source, disassembly,
// statistics and the module dump.
#include "cp_ir_debug.h"
#include "cp_log.h"

#include "kr_assert.h"
#include "kr_log.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	namespace IRDebug
	{
		namespace
		{
			// Same mode as the function listing, so a constant reads the same in both outputs.
			constexpr u32	kSourcePrecision = 0;

			// Turns a name without text into an empty string, so the result can be appended or
			// passed to a %s format without a null check.
			const char	*NameOf(CStringId id)
			{
				const char	*text = id.ToStringView().Data();
				return text != nullptr ? text : "";
			}

			// One decoded instruction as a source line; false when it has no valid form.
			bool	SourceLine(const CCompilerIR *ir, const SOp_Generic &op, CString &out)
			{
				// Reads the module without a null test, here and for the externals below;
				// BytecodeToSource has already turned a null module away.
				const auto	operand = [&](u32 i) { return OperandText(ir, op.Operand(i), true, kSourcePrecision); };
				const CCompilerIRExternalsDef	&externals = ir->Externals();
				CString		decl;
				// The declaration is prepared apart from out, and each case appends it only after
				// its own checks. A rejected instruction therefore adds nothing to out. Without a
				// result the declaration stays empty, which lets a call stand as a plain
				// statement.
				if (op.m_Result.Valid())
				{
					decl = TypeName(op.m_Result);
					decl += "\t";
					decl += RegisterName(op.m_Result);
					decl += " = ";
				}
				const u32	n = op.OperandCount();
				switch (op.m_Opcode)
				{
				case Opcode_LoadExternal:
					// The index comes from the bytecode, so it is checked against the table before
					// the name is read. A load also needs a register to assign to, while a store
					// needs an operand to write.
					if (op.m_ExternalIndex >= externals.Count() || !op.m_Result.Valid())
						return false;
					out += decl;
					out += NameOf(externals[op.m_ExternalIndex].m_Name);
					out += ";\n";
					return true;
				case Opcode_StoreToExternal:
					if (op.m_ExternalIndex >= externals.Count() || n < 1)
						return false;
					out += NameOf(externals[op.m_ExternalIndex].m_Name);
					out += " = ";
					out += operand(0);
					out += ";\n";
					return true;
				// Written as a plain assignment of the operand, whereas InstructionText wraps it
				// in noopt().
				case Opcode_DisableOpts:
					if (!op.m_Result.Valid() || n < 1)
						return false;
					out += decl;
					out += operand(0);
					out += ";\n";
					return true;
				case Opcode_Debug:
					if (!op.m_Result.Valid() || n < 1)
						return false;
					out += TypeName(op.m_Result);
					out += "\t";
					out += RegisterName(op.m_Result);
					out += " = dbg(";
					out += operand(0);
					out += CString::Format(", 0x%08X", op.m_SubOp);
					out += ");\n";
					return true;
				case Opcode_Reinterpret:
					if (!op.m_Result.Valid() || n < 1)
						return false;
					out += decl;
					out += Compiler::IsFloatType(op.m_Result.TypeID()) ? "asfloat(" : "asint(";
					out += operand(0);
					out += ");\n";
					return true;
				case Opcode_TypeConverter:
				case Opcode_VectorConstructor:
					if (!op.m_Result.Valid() || n < 1)
						return false;
					out += decl;
					out += Compiler::BaseTypeName(op.m_Result.TypeID());
					out += "(";
					// A conversion takes one operand even if more were decoded; a constructor
					// takes all of them.
					for (u32 i = 0; i < (op.m_Opcode == Opcode_TypeConverter ? 1 : n); ++i)
					{
						if (i != 0)
							out += ", ";
						out += operand(i);
					}
					out += ");\n";
					return true;
				case Opcode_VectorSwizzler:
					// A lane count of zero or above four is rejected here, whereas InstructionText
					// prints up to four lanes and carries on.
					if (!op.m_Result.Valid() || n < 1 || op.m_LaneCount == 0 || op.m_LaneCount > 4)
						return false;
					out += decl;
					out += operand(0);
					out += ".";
					for (u32 i = 0; i < op.m_LaneCount; ++i)
					{
						const char	c = SwizzleComponentChar(op.m_Lanes[i]);
						out.Append(&c, 1);
					}
					out += ";\n";
					return true;
				case Opcode_VectorPermute:
					if (!op.m_Result.Valid() || n < 2)
						return false;
					out += decl;
					out += "permute(";
					out += operand(0);
					out += ", ";
					out += operand(1);
					out += ");\n";
					return true;
				case Opcode_MathOp:
				{
					if (!op.m_Result.Valid() || op.m_SubOp >= SOp_MathOp::Count)
						return false;
					const SOp_MathOp::SOpRow	&row = SOp_MathOp::Row(op.m_SubOp);
					// The operand count must equal the arity in the operator's row.
					// InstructionText lets the count pick the form, but here a mismatch means the
					// instruction has no valid source form.
					if (n != row.m_Arity)
						return false;
					out += decl;
					if (row.m_Arity == 2)
					{
						out += operand(0);
						out += row.m_Text;
						out += operand(1);
					}
					else
					{
						out += row.m_Text;
						out += operand(0);
					}
					out += ";\n";
					return true;
				}
				case Opcode_MathFunc1:
				case Opcode_MathFunc2:
				{
					if (!op.m_Result.Valid() || op.m_SubOp >= SOp_MathFunc::Count)
						return false;
					// The opcode fixes the arity, and the decoded operand count has to agree with
					// it exactly.
					const u32	arity = op.m_Opcode == Opcode_MathFunc2 ? 2 : 1;
					if (n != arity)
						return false;
					out += decl;
					out += SOp_MathFunc::GetFuncDesc(op.m_SubOp)->m_Name;
					out += "(";
					out += operand(0);
					if (arity == 2)
					{
						out += ", ";
						out += operand(1);
					}
					out += ");\n";
					return true;
				}
				case Opcode_MathFunc3:
				case Opcode_Select:
					// The sub-opcode is checked for MathFunc3 alone, because Select has a fixed
					// name and doesn't look one up.
					if (!op.m_Result.Valid() || n != 3 || (op.m_Opcode == Opcode_MathFunc3 && op.m_SubOp >= SOp_MathFunc3::Count))
						return false;
					out += decl;
					out += op.m_Opcode == Opcode_Select ? "select" : SOp_MathFunc3::FuncName(op.m_SubOp);
					out += "(";
					out += operand(0);
					out += ", ";
					out += operand(1);
					out += ", ";
					out += operand(2);
					out += ");\n";
					return true;
				case Opcode_FunctionCall:
				{
					// The function has to be in the module's table, since its name is taken from
					// there and not from the instruction.
					if (op.m_SubOp >= ir->ExternalFunctions().Count())
						return false;
					// The object is optional: an invalid index means a call without one. Any other
					// index must lie inside the externals table, or the line is refused.
					if (op.m_ExternalIndex != kInvalidIndex && op.m_ExternalIndex >= externals.Count())
						return false;
					out += decl;
					if (op.m_ExternalIndex != kInvalidIndex)
					{
						out += NameOf(externals[op.m_ExternalIndex].m_Name);
						out += ".";
					}
					out += NameOf(ir->ExternalFunctions()[op.m_SubOp].m_Name);
					out += "(";
					for (u32 i = 0; i < n; ++i)
					{
						if (i != 0)
							out += ", ";
						out += operand(i);
					}
					out += ");\n";
					return true;
				}
				default:
					// Opcodes without a source form end up here, and the false stops
					// BytecodeToSource at that instruction.
					return false;
				}
			}
		}

		// Discards the previous content of out, even when it then fails. Empty bytecode counts as
		// a failure. When an instruction can't be written, out keeps the header and the lines
		// before it, without the closing brace, and BytecodeToSourceOrError shows that partial
		// text.
		bool	BytecodeToSource(const CCompilerIR *ir, TMemoryView<const u8> bytecode, CString &out)
		{
			out = CString();
			if (ir == nullptr || bytecode.Count() == 0)
				return false;
			out += "function ";
			out += "void";
			out += "\t__main(";
			out += ")\n{\n";
			SOp_Generic	op;
			u32			offset = 0;
			while (offset < bytecode.Count())
			{
				const u8	b = bytecode[offset];
				// NOP has to be handled before WalkStep, which would return zero for it and end
				// the conversion. The offset moves by what the NOP decoder returns.
				if (b == Opcode_NOP)
				{
					// The one-byte NOP form decodes here even though the walk rejects it.
					out += "\t// <Opcode_NOP>\n";
					offset += SOp_NOP::DecodeBytecode(bytecode.Data() + offset);
					continue;
				}
				// WalkStep supplies the distance to the next instruction, and zero means no valid
				// instruction starts here. The decoder's result is tested only for failure, so the
				// walk's size alone moves the offset.
				const u32	size = WalkStep(bytecode, offset);
				if (size == 0)
					return false;
				if (DecodeToGeneric(bytecode.Data() + offset, op) == 0)
					return false;
				// Intermediate opcodes have no place in bytecode, so meeting one is treated like
				// an unknown opcode: it asserts, notes the raw byte and offset, and fails.
				if (!IsOpcode(op.m_Opcode) || IsIntermediateOpcode(op.m_Opcode))
				{
					QW_RELEASE_ASSERT_NOT_REACHED();
					out += CString::Format("// Unknown IR instruction:  %d @ %d\n", s32(b), s32(offset));
					return false;
				}
				out += "\t";
				if (!SourceLine(ir, op, out))
					return false;
				offset += size;
			}
			out += "}\n";
			return true;
		}

		CString	BytecodeToSourceOrError(const CCompilerIR *ir)
		{
			CString	text;
			if (ir != nullptr && BytecodeToSource(ir, ir->Bytecode(), text))
				return text;
			CString	error("// ERROR REGENERATING SCRIPT\n");
			// Adds whatever was regenerated before the failure, so the last line shown points near
			// the instruction that could not be written. With a null module there is nothing to
			// add.
			error += text;
			return error;
		}

		// Fills one report per instruction, in bytecode order. On failure the reports gathered so
		// far remain in out, so callers must test the result before using them. Empty bytecode
		// succeeds with no reports, unlike in BytecodeToSource.
		bool	DisassembleBytecode(TArray<SOpcodeDisasReport> &out, TMemoryView<const u8> bytecode,
									const CCompilerIRExternalsDef &externals, TMemoryView<const SCompilerIRExternalFunction> functions)
		{
			out.Clear();
			u32	offset = 0;
			while (offset < bytecode.Count())
			{
				const u32	size = WalkStep(bytecode, offset);
				// A step of zero ends the walk without a log message; only a disassembler that
				// fails further down reports the offset.
				if (size == 0)
					return false;
				const u32	index = out.Emplace();
				if (index == kInvalidIndex)
					return false;
				SOpcodeDisasReport	&report = out[index];
				// Opcode and offset are filled in before the disassembler runs, and the size only
				// after it succeeds. A report left behind by a failed decode thus lacks its final
				// size.
				report.m_Opcode = bytecode[offset];
				report.m_Offset = offset;
				// The table starts at Opcode_First, so the byte is shifted down by that amount.
				// This relies on WalkStep having accepted the byte as an opcode; calling it before
				// the step check could index outside the table.
				if (!kOpcodeDisassemblers[bytecode[offset] - Opcode_First](externals, functions, bytecode.Data() + offset, report))
				{
					CLog::Log(LogLevel_Error, Compiler::LogClass(), "corrupt IR bytecode @%05X ! (could not decode instruction %02X)", offset, u32(bytecode[offset]));
					return false;
				}
				report.m_Size = size;
				offset += size;
			}
			return true;
		}

		bool	DisassembleModule(const CCompilerIR *ir, TArray<SOpcodeDisasReport> &out)
		{
			if (ir == nullptr)
				return false;
			return DisassembleBytecode(out, ir->Bytecode(), ir->Externals(), ir->ExternalFunctions());
		}

		bool	BytecodeStatistics(TMemoryView<const u8> bytecode, SBytecodeWalkStats &out)
		{
			// Starts from fresh statistics, so nothing from an earlier walk is carried into this
			// one.
			out = SBytecodeWalkStats();
			return WalkBytecode(bytecode, &out);
		}

		void	DumpModule(const CCompilerIR *ir)
		{
			if (ir == nullptr)
				return;
			const u32						logClass = Compiler::LogClass();
			const CCompilerIRExternalsDef	&externals = ir->Externals();
			TMemoryView<const u8>			bytes = ir->Bytecode();
			CLog::Log(LogLevel_Info, logClass, "IR:");
			// Constant storage is reported at 32 bytes per entry, so three constants show as 96
			// bytes. The function count is 0 or 1, depending on whether the module is empty.
			CLog::Log(LogLevel_Info, logClass, "%d functions, %d external vars, %d bytes of raw data storage.",
					  ir->Empty() ? 0 : 1, s32(externals.Count()), s32(32 * ir->ConstantCount()));
			CLog::Log(LogLevel_Info, logClass, "Externals:");
			CLog::Log(LogLevel_Info, logClass, "     Index     TypeID                    Name  NID bytes    MetaType Access");
			for (u32 i = 0; i < externals.Count(); ++i)
			{
				const CCompilerIRExternalsDef::SExternal	&e = externals[i];
				// The low four access bits print as two read and write pairs, with an underscore
				// for a clear bit. A value of 3 gives RW__ and a value of 5 gives R_R_.
				const u32	a = e.m_Access;
				CLog::Log(LogLevel_Info, logClass, "    @%05X : %08X %23s %4d  %4d %11s     %c%c%c%c",
						  i, e.m_TypeName.Id(), NameOf(e.m_Name), s32(e.m_Name.Id()), s32(e.m_Size), MetaTypeName(e.m_MetaType),
						  (a & 1) ? 'R' : '_', (a & 2) ? 'W' : '_', (a & 4) ? 'R' : '_', (a & 8) ? 'W' : '_');
			}
			CLog::Log(LogLevel_Info, logClass, "Bytecode: %d bytes", s32(bytes.Count()));
			// Each row covers 16 bytes and the last one may be shorter: 20 bytes give one row of
			// 16 and one of 4.
			for (u32 line = 0; line < bytes.Count(); line += 16)
			{
				// Every byte takes a space and two digits, so a full row needs 48 characters plus
				// the terminator.
				char	hex[16 * 3 + 1];
				u32		n = 0;
				for (u32 i = line; i < bytes.Count() && i < line + 16; ++i)
				{
					static const char	kDigits[] = "0123456789ABCDEF";
					hex[n++] = ' ';
					// The high half comes first, so the byte 0x3F is written as 3F.
					hex[n++] = kDigits[bytes[i] >> 4];
					hex[n++] = kDigits[bytes[i] & 15];
				}
				hex[n] = '\0';
				CLog::Log(LogLevel_Info, logClass, "    @%04X :%s", line, hex);
			}

			TArray<SOpcodeDisasReport>	reports;
			// The raw bytes have already been logged at this point, so they can still be inspected
			// when disassembly fails. The partial reports are not printed.
			if (!DisassembleModule(ir, reports))
			{
				CLog::Log(LogLevel_Error, logClass, "Failed disassembling bytecode: (%p)", static_cast<const void*>(bytes.Data()));
				return;
			}
			CLog::Log(LogLevel_Info, logClass, "Bytecode disassembly: %d instructions @%p", s32(reports.Count()), static_cast<const void*>(bytes.Data()));
			// Both arrays have one entry per opcode, shifted by Opcode_First like the disassembler
			// table, so the same index serves for counts, sizes and mnemonics.
			u32	counts[Opcode_Count] = {}, totals[Opcode_Count] = {};
			u32	totalBytes = 0;
			for (const SOpcodeDisasReport &r : reports)
			{
				CLog::Log(LogLevel_Info, logClass, "    @%05X: %s", r.m_Offset, r.m_Text.Str());
				++counts[r.m_Opcode - Opcode_First];
				totals[r.m_Opcode - Opcode_First] += r.m_Size;
				totalBytes += r.m_Size;
			}
			// Guards both divisors below. Reports always have a non-zero size, so a zero total
			// means there were no instructions either.
			if (totalBytes == 0)
				return;
			const u64	instructions = reports.Count();
			CLog::Log(LogLevel_Info, logClass, "Instruction stats (%d bytes):", s32(totalBytes));
			CLog::Log(LogLevel_Info, logClass, "Mnemonic |  #occ |   %%occ | avg size | %%size");
			for (u32 i = 0; i < Opcode_Count; ++i)
			{
				// Tenths, truncated.
				const u32	occ = u32(u64(counts[i]) * 1000 / instructions);
				// An opcode that doesn't occur would divide by zero, so its average is set to 0.
				// Three instructions taking 20 bytes give 200 / 3 = 66, printed as 6.6.
				const u32	avg = counts[i] != 0 ? u32(u64(totals[i]) * 10 / counts[i]) : 0;
				// The share of all bytes, not of instructions: 20 bytes out of 60 give 333,
				// printed as 33.3%. Widening to 64 bits before the multiplication keeps large byte
				// totals from overflowing.
				const u32	size = u32(u64(totals[i]) * 1000 / totalBytes);
				// Splitting the tenths into quotient and remainder prints one decimal without
				// floating point. Because each row is cut off separately, a column may add up to
				// slightly less than 100%.
				CLog::Log(LogLevel_Info, logClass, "  %6s | %5d | %3d.%d%% |    %3d.%d | %3d.%d%%",
						  OpcodeMnemonic(Opcode_First + i), s32(counts[i]), s32(occ / 10), s32(occ % 10),
						  s32(avg / 10), s32(avg % 10), s32(size / 10), s32(size % 10));
			}
		}
	}
}
