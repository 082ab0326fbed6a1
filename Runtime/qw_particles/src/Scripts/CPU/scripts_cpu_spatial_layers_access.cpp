// The spatial-layer functions' shared reads and writes.
#include "scripts_cpu_spatial_layers.h"

#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				// `count` copies of the `size` bytes at `element`, consecutively.
				void	FillElements(u8 *dst, const u8 *element, u32 count, u32 size)
				{
					// Element sizes in this list go to the pattern fill in one call. Any other
					// size, such as 20 bytes, is copied element by element, with the offset
					// computed in 64 bits so that a large count cannot wrap it.
					switch (size)
					{
					case 1: case 2: case 3: case 4: case 6: case 8: case 12: case 16:
						Mem::FillPattern(dst, element, count, size);
						return;
					default:
						for (u32 i = 0; i < count; ++i)
							memcpy(dst + u64(i) * size, element, size);
						return;
					}
				}
			}

			const SParticleImplementationSpatial	*SpatialLayerRecord(const SParticleImplementationSpatial *layer)
			{
				// The order matters: the layer pointer is tested before its fields are read.
				if (layer == nullptr || layer->m_Layer == nullptr || layer->m_Self == nullptr)
					return nullptr;
				return layer;
			}

			CParticleSpatialStorage_MainMemory	*SpatialMainMemoryStorage(const SParticleImplementationSpatial *layer)
			{
				// `m_Layer` is dereferenced without a test, so callers must have passed the record
				// through SpatialLayerRecord first, as SpatialUsableLayer does.
				CParticleSpatialStorage	*storage = layer->m_Layer->Storage();
				if (storage == nullptr || !storage->IsMainMemory())
					return nullptr;
				return static_cast<CParticleSpatialStorage_MainMemory*>(storage);
			}

			bool	SpatialUsableLayer(const SParticleImplementationSpatial *layer, u32 payloadIndex, SSpatialLayerAccess &out)
			{
				// Reset first and filled only after the last test, so a failed call leaves three
				// null pointers and never a half-filled access.
				out = SSpatialLayerAccess();
				if (SpatialLayerRecord(layer) == nullptr)
					return false;
				if (payloadIndex != kInvalidIndex && payloadIndex >= layer->m_PayloadNames.Count())
					return false;
				const CParticleSpatialStorage_MainMemory	*storage = SpatialMainMemoryStorage(layer);
				if (storage == nullptr || storage->ProximityDatabase() == nullptr)
					return false;
				out.m_Layer = layer;
				out.m_Storage = storage;
				out.m_Database = storage->ProximityDatabase();
				return true;
			}

			u32		SpatialPayloadStream(const SSpatialLayerAccess &access, u32 payloadIndex)
			{
				if (access.m_Layer == nullptr || payloadIndex >= access.m_Layer->m_PayloadNames.Count())
					return kInvalidIndex;
				return access.m_Storage->StreamIdFromName(access.m_Layer->m_PayloadNames[payloadIndex]);
			}

			void	SpatialReadPayload(const SSpatialLayerAccess &access, u32 stream, s32 entry, u32 components, bool isFloat, u32 *out)
			{
				// The missing value is written up front, so each early return below already leaves
				// a complete result.
				const u32	missing = isFloat ? kSpatialInfBits : 0u;
				for (u32 c = 0; c < components; ++c)
					out[c] = missing;
				// The liveness test must precede the cast to u32 below, which would turn entry -1
				// into a huge index.
				if (access.m_Database == nullptr || !access.m_Database->IsLive(entry))
					return;
				// A particle id packs the page index in the high 16 bits and the slot within the
				// page in the low 16: 0x00030005 is slot 5 of page 3.
				const u32	id = access.m_Database->Entry(u32(entry)).m_ParticleId;
				const u32	pageIndex = id >> 16, index = id & 0xFFFFu;
				// The front storage only changes between updates: its page list is read
				// without the lock, as the database is.
				const CParticleStream_MainMemory	&side = access.m_Storage->FrontStream();
				if (pageIndex >= side.PageCount())
					return;
				const SParticleStreamField	field = side.Pages()[pageIndex]->StreamField(stream);
				// For a float3 the size is 12 bytes, so a stride of 16 is accepted and a stride of
				// 8 is refused. With a stride of 0 the offset below is 0 whatever the slot.
				const u32	size = components * 4;
				// A stride of 0 is one value for the whole page.
				if (field.m_Data == nullptr || field.m_Count == 0 || (field.m_Stride != 0 && (field.m_Stride < size || index >= field.m_Count)))
					return;
				memcpy(out, static_cast<const u8*>(field.m_Data) + u64(field.m_Stride) * index, size);
			}

			void	SpatialClearFloats(const TStridedMemoryView<float> &result, u32 components)
			{
				if (result.Data() == nullptr || result.Count() == 0)
					return;
				// The padding between elements is filled as well: ten float3 at a stride of 16
				// give 160 bytes, hence 40 words.
				const u64	bytes = result.Stride() == 0 ? u64(components) * 4 : u64(result.Stride()) * result.Count();
				Mem::Fill32(result.Data(), kSpatialInfBits, bytes / 4);
			}

			void	SpatialClearInts(const TStridedMemoryView<s32> &result, u32 components)
			{
				if (result.Data() == nullptr || result.Count() == 0)
					return;
				const u32	size = components * 4;
				const u32	lanes = SpatialLaneCount(result.Count(), result.Stride());
				u8			*data = reinterpret_cast<u8*>(result.Data());
				if (result.Stride() == size)
				{
					memset(data, 0, u64(size) * lanes);
					return;
				}
				// A stride of 0 also ends here, with a single lane. Unlike the float version, the
				// bytes between elements keep their content.
				for (u32 i = 0; i < lanes; ++i)
					memset(data + u64(result.Stride()) * i, 0, size);
			}

			void	SpatialCopyIntoRanges(const u8 *input, u32 inputCount, u32 inputStride, u32 elementSize, TMemoryView<const SParticleRange> ranges, u32 stream)
			{
				// Index of the input lane that feeds the first slot of the current range; 64 bits
				// keep the byte offset below from wrapping.
				u64	lane = 0;
				for (u32 r = 0; r < ranges.Count(); ++r)
				{
					const SParticleRange	&range = ranges[r];
					const SParticleStreamField	field = range.m_Page != nullptr ? range.m_Page->StreamField(stream) : SParticleStreamField();
					// The end of the range is summed in 64 bits so it cannot wrap past the test. A
					// range that does not fit in the field is left untouched.
					if (field.m_Data != nullptr && range.m_Count != 0 && u64(range.m_FirstIndex) + range.m_Count <= field.m_Count)
					{
						u8	*dst = static_cast<u8*>(field.m_Data) + u64(field.m_Stride) * range.m_FirstIndex;
						const u64	bytes = u64(field.m_Stride) * range.m_Count;
						if (input != nullptr && inputCount != 0 && inputStride == 0 && elementSize == field.m_Stride)
							FillElements(dst, input, range.m_Count, field.m_Stride);
						else if (input != nullptr && inputStride != 0 && inputStride == field.m_Stride)
						{
							// Lanes the input does not hold are cleared.
							const u64	held = lane < inputCount ? inputCount - lane : 0;
							// With 5 input lanes and ranges of 3 and 4 slots, the first range
							// copies lanes 0 to 2; the second starts at lane 3, copies the 2 lanes
							// left and clears its last 2 slots.
							const u64	copied = held < range.m_Count ? held : range.m_Count;
							memcpy(dst, input + lane * inputStride, copied * field.m_Stride);
							memset(dst + copied * field.m_Stride, 0, bytes - copied * field.m_Stride);
						}
						else
							memset(dst, 0, bytes);
					}
					// Kept outside the test so that a skipped range still consumes its lanes and
					// the later ranges receive their own.
					lane += range.m_Count;
				}
			}
		}
	}
}
