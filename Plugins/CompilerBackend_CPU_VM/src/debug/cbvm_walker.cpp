/*
 * Decodes a bytecode buffer into three parallel arrays, where entry i of each describes
 * instruction i. WalkBytecode appends a slot to every array, checks the opcode and the length,
 * lets the decode table fill the slot, then advances by the size the decoder returned. Any failure
 * leaves all three arrays empty and returns false, while an empty buffer succeeds with no entries.
 */
#include "cbvm_walker.h"

#include "kr_log.h"

#include "cbvm_log.h"
#include "cbvm_meta_ops.h"
#include "cbvm_program.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			template<typename T>
			bool	GrowFor(TArray<T> &array, u32 needed)
			{
				// Grows by half plus 8, so 65 needed entries reserve 105; the 64-bit sum cannot
				// wrap.
				return needed <= array.Capacity() || array.Reserve(u64(needed) + needed / 2 + 8);
			}

			void	ClearAll(TArray<SMetaOp_Header> &records, TArray<SMetaOp_GenericDesc> &descriptors, TArray<u32> &offsets)
			{
				records.Clear();
				descriptors.Clear();
				offsets.Clear();
			}
		}

		bool	WalkBytecode(TMemoryView<const u8> bytecode, TArray<SMetaOp_Header> &records,
							 TArray<SMetaOp_GenericDesc> &descriptors, TArray<u32> &offsets)
		{
			ClearAll(records, descriptors, offsets);
			if (bytecode.Data() == nullptr || bytecode.Count() == 0)
				return true;
			if (!records.Reserve(64) || !descriptors.Reserve(64) || !offsets.Reserve(64))
				return false;

			for (u32 offset = 0; offset < bytecode.Count(); )
			{
				const u32	n = records.Count() + 1;
				if (!GrowFor(records, n) || !GrowFor(descriptors, n) || !GrowFor(offsets, n) ||
					records.PushBack(SMetaOp_Header()) == kInvalidIndex ||
					descriptors.Emplace() == kInvalidIndex ||
					offsets.PushBack(offset) == kInvalidIndex)
				{
					ClearAll(records, descriptors, offsets);
					return false;
				}
				const u8	*in = bytecode.Data() + offset;
				const u32	available = bytecode.Count() - offset;
				if (!IsMetaOp(in[0]))
				{
					CLog::Log(LogLevel_Error, LogClass(), "corrupt CBVM bytecode @%05X ! (illegal instruction %02X)", offset, in[0]);
					ClearAll(records, descriptors, offsets);
					return false;
				}
				SMetaOp_Header	&record = records.Last();
				const u32		length = InstructionLength(in, available);
				// The opcode test above keeps the table index in range, and the length test keeps
				// the decoder from running on a truncated instruction. Zero means failure;
				// accepting it would also stall the loop.
				const u32		decoded = length != 0 && length <= available ? kDecodeTable[in[0] - kMetaOp_First](in, descriptors.Last(), record) : 0u;
				if (decoded == 0)
				{
					CLog::Log(LogLevel_Error, LogClass(), "corrupt CBVM bytecode @%05X ! (could not decode instruction %02X)", offset, in[0]);
					ClearAll(records, descriptors, offsets);
					return false;
				}
				// Set here because the decoder is not given the offset.
				record.m_Offset = offset;
				offset += decoded;
			}
			return true;
		}

		bool	WalkProgram(const CCompilerBackendCPUProgram_VM &program, TArray<SMetaOp_Header> &records,
							TArray<SMetaOp_GenericDesc> &descriptors, TArray<u32> &offsets)
		{
			return WalkBytecode(program.Bytecode(), records, descriptors, offsets);
		}
	}
}
