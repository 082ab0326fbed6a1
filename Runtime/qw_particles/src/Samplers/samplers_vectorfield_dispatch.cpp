// The grid kernels' processor variants: the two wide tables, the choice of a
// kernel pair from the capabilities, and the voxel buffers the kernels may
// read past.
#include "ps_samplers_vectorfield.h"

#include "kr_caps_cpu.h"

namespace Flarewisp
{
	namespace VectorFieldKernels
	{
		// Defined in the variant units, each compiled for its instruction set.
		const SKernelTable	&BuiltF16CTable();
		const SKernelTable	&BuiltAVX2F16CTable();

		namespace
		{
			const SKernelTable	*g_F16COverride = nullptr;
			const SKernelTable	*g_AVX2F16COverride = nullptr;
		}

		const SKernelTable	&F16CTable() { return g_F16COverride != nullptr ? *g_F16COverride : BuiltF16CTable(); }
		const SKernelTable	&AVX2F16CTable() { return g_AVX2F16COverride != nullptr ? *g_AVX2F16COverride : BuiltAVX2F16CTable(); }

		void	OverrideWideTables(const SKernelTable *f16c, const SKernelTable *avx2f16c)
		{
			g_F16COverride = f16c;
			g_AVX2F16COverride = avx2f16c;
		}

		// Tries the tables from widest to plainest and takes both kernels from the same one, so a
		// table lacking either is passed over whole. The returned name is that of the last table
		// tried, even when no pair was found, so success shows only in the two pointers.
		const char	*Select(const CPU::CCaps *caps, u32 noTimeIndex, u32 timeIndex, SampleGridKernel &outKernel, SampleGridAtTimeKernel &outTimeKernel)
		{
			outKernel = nullptr;
			outTimeKernel = nullptr;
			if (noTimeIndex >= 16 || timeIndex >= 24)
				return GenericTable().m_Name;
			const bool	f16c = caps != nullptr && caps->HasFeature(CPU::Feature_F16C);
			// The wide table's kernels use F16C instructions too, so AVX2 without F16C falls to
			// the generic table.
			const bool	avx2 = f16c && caps->HasFeature(CPU::Feature_AVX2_ALU) && caps->HasFeature(CPU::Feature_AVX2_Gather);
			const SKernelTable	*candidates[3] = { avx2 ? &AVX2F16CTable() : nullptr, f16c ? &F16CTable() : nullptr, &GenericTable() };
			const char	*tried = nullptr;
			for (const SKernelTable *table : candidates)
			{
				if (table == nullptr)
					continue;
				tried = table->m_Name;
				outKernel = table->m_NoTime[noTimeIndex];
				outTimeKernel = table->m_Time[timeIndex];
				if (outKernel != nullptr && outTimeKernel != nullptr)
					break;
			}
			return tried;
		}

		TRefPtr<CRefCountedMemoryBuffer>	AllocVoxelBuffer(u64 byteSize)
		{
			if (byteSize + kVoxelTailBytes > 0xFFFFFFFFull)
				return nullptr;
			// The tail is added to the block but not to the size given to the buffer, so the
			// grid's exact size check still holds. Gathers fetch four bytes at a time: they read
			// two bytes past the last Fp16 voxel and one past the last U8SN voxel.
			const u64	blockSize = CRefCountedMemoryBuffer::AllocationSize(u32(byteSize), 64) + kVoxelTailBytes;
			void	*block = Mem::_RawAlloc(blockSize, 0, Mem::Alloc_Default, Mem::AllocFlag_Object);
			TRefPtr<CRefCountedMemoryBuffer>	buffer(CRefCountedMemoryBuffer::Setup(block, u32(byteSize), 64));
			if (buffer != nullptr)
				__builtin_memset(buffer->Data() + byteSize, 0, kVoxelTailBytes);
			return buffer;
		}
	}
}
