// The image sampler's script functions: the 40 entries the CPU VM calls over
// a range of particles, and their registration under "samplerTexture1" and
// "samplerTexture4".
//
// Each entry normalises its integer arguments (filter and address mode into
// [0, 1], channel & 3), keeps a resource sampler's container alive for the
// call, resolves the descriptor (the "_pCtxI" forms per run of particles of
// the same effect instance, an instance's image override taking precedence)
// and writes its function's fallback over every run that has no descriptor
// or whose operation fails: (1, 1) for "dimensions", the input UVs clamped
// to [0, 1] for "remapDensity", uniform random UVs for "sampleDensity", the
// input UVs for "texelSubUVToGlobalUV", zeros for the others.
#include "sampler_cpu_image_internal.h"

#include "ps_samplers_image.h"
#include "ps_scripts_cpu.h"

#include "eu_particle_random.h"
#include "kr_profiler_scope.h"

#include <cstring>
#include <type_traits>

// Connects script calls on an image sampler to operations of its descriptor, one run of particles
// at a time. An entry opens its profiler scope and calls the body it shares with its twin, passing
// a null context in the Static form. The body wraps one descriptor operation and one fallback in
// lambdas and gives both to RunImage, which walks the runs and calls the fallback where the
// operation returns false. AppendType pairs entries with their script names, and SImageTable holds
// the rows of both sampler types, built on first use.
#define QW_IMAGE_ENTRY_SCOPE(name)	QW_PROFILE_SCOPE_COLOR(name, 0.15f, 0.7f, 1.0f, 1.0f, 0)

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				typedef CParticleSamplerCPU_Texture					CSampler;
				// RunImage casts to this type without a check, relying on having asked
				// ForEachDescriptorRun for this class's own kind ID.
				typedef CParticleSamplerDescriptor_Image_Default	CDesc;
				typedef TStridedMemoryView<const CFloat2>			CUVs;
				// Sub-rectangle indices arrive as floats, while texel IDs are s32; the two views
				// are not interchangeable.
				typedef TStridedMemoryView<const float>				CIndices;
				typedef TStridedMemoryView<const s32>				CIDs;
				typedef TStridedMemoryView<const CInt2>				CCoords;

				// Zero and negative values select mode 0 and everything else mode 1, so -3 gives 0
				// and 7 gives 1.
				u32		Mode(s32 v) { return v <= 0 ? 0u : 1u; }
				// The cast comes before the mask, so negative channels wrap too: -1 becomes
				// 0xFFFFFFFF and gives channel 3, while 5 gives channel 1.
				u32		Channel(s32 v) { return u32(v) & 3u; }

				// Runs `op(desc, a, b)` over [0, n) as the runs of the context's
				// effect instances resolve, `fallback(a, b)` where it cannot.
				template<typename _Op, typename _Fallback>
				void	RunImage(const CSampler *sampler, const CParticleContext *context, u32 n, bool holdContainer, _Op &&op, _Fallback &&fallback)
				{
					// An empty call must stop here: RandomUVs over a stride of 0 widens its range
					// to one element and would write even for n = 0.
					if (n == 0)
						return;
					// With no sampler there are no runs to walk, so the fallback covers the whole
					// range in one call.
					if (sampler == nullptr)
					{
						fallback(0u, n);
						return;
					}
					// A rebuild of the resource installs a new container; this one
					// stays alive (not unchanged) until the call returns.
					PImageSamplerContainer	hold;
					// The cast relies on the sampler being an image sampler, whose resource
					// descriptor is a CResourceDescriptor_Image. A sampler without a resource
					// descriptor leaves hold empty, and the call goes on without it.
					if (holdContainer && sampler->ResourceDescriptor() != nullptr)
						hold = static_cast<const CResourceDescriptor_Image*>(sampler->ResourceDescriptor())->m_Container;
					// A null context, as the Static entries pass, goes through the same walk. Each
					// run is the half-open range [a, b), and the lambda may capture by reference
					// because hold, op and fallback all live until RunImage returns.
					sampler->ForEachDescriptorRun(context, CDesc::ClassSamplerKindID(), n, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
					{
						// The null test has to come first, since op uses the descriptor at once.
						// When op returns false the fallback rewrites the whole run, so anything
						// op had already written there is replaced.
						if (desc == nullptr || !op(static_cast<CDesc*>(desc), a, b))
							fallback(a, b);
					});
				}

				// ---- fallbacks ----

				template<u32 _Type, typename T>
				auto	ZeroFill(const TStridedMemoryView<T> &r)
				{
					// The lambda copies the view, that is its pointer, count and stride but not
					// the elements, because it outlives this function's reference parameter. _Type
					// has to describe T, since the buffer carries only that tag to the fill.
					return [r](u32 a, u32 b) { ZeroFillEvaluationBuffer(SParticleEvaluationBuffer(r, _Type), a, b); };
				}

				auto	Ones(const TStridedMemoryView<CFloat2> &r)
				{
					// A size of (1, 1) rather than zeros lets a script divide by the dimensions
					// even when there is no image.
					return [r](u32 a, u32 b) { for (u32 i = a; i < b; ++i) r[i] = CFloat2(1.0f); };
				}

				// MaxF runs first, so NaN turns into 0: NaN > 0 is false and yields the bound 0,
				// which MinF then keeps. Likewise -0.25 gives 0 and 1.7 gives 1.
				float	Clamp01(float x) { return ImageSamplerCPU::MinF(ImageSamplerCPU::MaxF(x, 0.0f), 1.0f); }

				auto	ClampedUVs(const TStridedMemoryView<CFloat2> &r, const CUVs &uv)
				{
					// Both views are captured by copy and indexed with positions of the full
					// range, not of the run, so the body must pass them unsliced.
					return [r, uv](u32 a, u32 b)
					{
						// Without input UVs there is nothing to clamp, so the run is zeroed
						// instead of reading through null.
						if (uv.Data() == nullptr)
						{
							ZeroFillEvaluationBuffer(SParticleEvaluationBuffer(r, BaseType_Float2), a, b);
							return;
						}
						for (u32 i = a; i < b; ++i)
							r[i] = CFloat2(Clamp01(uv[i].x()), Clamp01(uv[i].y()));
					};
				}

				auto	SameUVs(const TStridedMemoryView<CFloat2> &r, const CUVs &uv)
				{
					// Works on the full-range views, like ClampedUVs, but leaves UVs outside [0,
					// 1] as they are: (1.5, -0.2) comes out unchanged.
					return [r, uv](u32 a, u32 b)
					{
						// A missing input gives zeros here as well, and has to be caught before
						// the block copy takes the address of an element.
						if (uv.Data() == nullptr)
						{
							ZeroFillEvaluationBuffer(SParticleEvaluationBuffer(r, BaseType_Float2), a, b);
							return;
						}
						// The block copy is right only if both views are packed. With any other
						// stride it would also copy the bytes between elements, or read past a
						// single uniform value, so those cases take the loop below.
						if (r.Stride() == sizeof(CFloat2) && uv.Stride() == sizeof(CFloat2))
						{
							// memmove allows the result and the input to overlap, as when a script
							// writes the UVs back to the stream they came from. A run of 3
							// particles moves 24 bytes.
							memmove(&r[a], &uv[a], u64(b - a) * sizeof(CFloat2));
							return;
						}
						for (u32 i = a; i < b; ++i)
							r[i] = uv[i];
					};
				}

				auto	RandomUVs(const TStridedMemoryView<CFloat2> &r, const CParticleRandomContext *random)
				{
					// b is a by-value parameter, so shortening it for a uniform result affects
					// this call alone.
					return [r, random](u32 a, u32 b)
					{
						// Without a random context no values can be drawn, and the run gets (0,
						// 0).
						if (random == nullptr)
						{
							ZeroFillEvaluationBuffer(SParticleEvaluationBuffer(r, BaseType_Float2), a, b);
							return;
						}
						// One value for every particle: the first particle's.
						if (r.Stride() == 0)
							b = a + 1;
						// Drawing in batches bounds the stack buffer at 128 floats, two for each
						// of 64 particles, whatever the length of the run.
						constexpr u32	kBatch = 64;
						float			rnd[kBatch * 2];
						for (u32 first = a; first < b; first += kBatch)
						{
							// The last batch takes what is left: a run of 150 particles is drawn
							// as 64, 64 and 22.
							const u32	count = b - first < kBatch ? b - first : kBatch;
							// Cleared for each batch, so a float the fill might leave unwritten
							// reads as 0 and not as stack garbage or a value of the previous
							// batch.
							memset(rnd, 0, sizeof(rnd));
							// The view is cut to 2 * count floats, and first is the position in
							// the full range. Passing a batch-relative 0 instead would hand each
							// batch the same start.
							random->FillRandomFloat(2, TMemoryView<float>(rnd, 2 * count), first, count);
							for (u32 k = 0; k < count; ++k)
								r[first + k] = CFloat2(rnd[2 * k], rnd[2 * k + 1]);
						}
					};
				}

				// A uniform size result (stride 0) is one element of its type.
				template<typename T>
				TStridedMemoryView<T>	UniformResult(const TStridedMemoryView<T> &r)
				{
					// A result with a stride of its own has one element per particle and passes
					// through untouched.
					if (r.Stride() != 0)
						return r;
					// The descriptor's getters refuse a stride other than the element size, so a
					// stride of 0 is rewritten as one packed element. A uniform result for 1000
					// particles becomes count 1 with stride sizeof(T), and an empty one keeps
					// count 0.
					return TStridedMemoryView<T>(r.Data(), r.Count() != 0 ? 1 : 0, sizeof(T));
				}

				// ---- the shared bodies of each pair of entries ----

				void	Dimensions(const TStridedMemoryView<CFloat2> &result, CSampler *s, CParticleContext *ctx)
				{
					// The converted view has to serve the count, the operation and the fallback
					// alike; mixing it with result would bring back the particle count and the
					// zero stride.
					const TStridedMemoryView<CFloat2>	r = UniformResult(result);
					// No container is held, because GetterDimensions reads the descriptor's
					// m_Dimensions and does not go through its image sampler.
					RunImage(s, ctx, r.Count(), false, [&](CDesc *d, u32 a, u32 b) { return d->GetterDimensions(SliceView(r, a, b)); }, Ones(r));
				}

				void	AtlasRectCount(const TStridedMemoryView<u32> &result, CSampler *s, CParticleContext *ctx)
				{
					const TStridedMemoryView<u32>	r = UniformResult(result);
					// The u32 result is tagged BaseType_Int for the fill, which works because zero
					// has the same four bytes in both types.
					RunImage(s, ctx, r.Count(), false, [&](CDesc *d, u32 a, u32 b) { return d->GetterAtlasRectCount(SliceView(r, a, b)); }, ZeroFill<BaseType_Int>(r));
				}

				template<u32 _Type, typename T>
				void	SampleBody(const TStridedMemoryView<T> &r, CSampler *s, const CUVs &uv, s32 filter, s32 address, CParticleContext *ctx)
				{
					// Sample chooses its overload from this type tag, so _Type and T have to name
					// the same type: BaseType_Float with float, BaseType_Float4 with CFloat4.
					const SParticleEvaluationBuffer	buffer(r, _Type);
					// Result and UVs are cut to the same [a, b), so inside the operation element 0
					// is particle a. The fallback gets the uncut view instead, because it indexes
					// with a and b itself.
					RunImage(s, ctx, r.Count(), true, [&](CDesc *d, u32 a, u32 b) { return d->Sample(buffer.Slice(a, b), SliceView(uv, a, b), Mode(filter), Mode(address)); },
							 ZeroFill<_Type>(r));
				}

				void	SampleChannelBody(const TStridedMemoryView<float> &r, CSampler *s, const CUVs &uv, s32 channel, s32 filter, s32 address, CParticleContext *ctx)
				{
					// The result is one float per particle whatever the sampler type, so this body
					// needs no type parameter.
					RunImage(s, ctx, r.Count(), true, [&](CDesc *d, u32 a, u32 b)
							 { return d->SampleChannel(SliceView(r, a, b), SliceView(uv, a, b), Channel(channel), Mode(filter), Mode(address)); }, ZeroFill<BaseType_Float>(r));
				}

				void	RemapBody(const TStridedMemoryView<CFloat2> &r, CSampler *s, const CUVs &uv, s32 filter, CParticleContext *ctx)
				{
					// On failure the remap acts as the identity on [0, 1], so the particles still
					// get usable UVs.
					RunImage(s, ctx, r.Count(), true, [&](CDesc *d, u32 a, u32 b) { return d->RemapDensityField(SliceView(r, a, b), SliceView(uv, a, b), Mode(filter)); },
							 ClampedUVs(r, uv));
				}

				void	SampleDensityBody(const TStridedMemoryView<CFloat2> &r, CSampler *s, s32 filter, const CParticleRandomContext *random, CParticleContext *ctx)
				{
					// The slice restarts at element 0, so a is passed beside the random context to
					// tell the operation where the run begins in the full range. RandomUVs passes
					// its own start for the same purpose.
					RunImage(s, ctx, r.Count(), true, [&](CDesc *d, u32 a, u32 b) { return d->SampleDensityField(SliceView(r, a, b), Mode(filter), random, a); },
							 RandomUVs(r, random));
				}

				void	RemapAtlasBody(const TStridedMemoryView<CFloat2> &r, CSampler *s, const CIndices &index, const CUVs &uv, s32 filter, CParticleContext *ctx)
				{
					// Watch the argument order: the script and this body take the index before the
					// UVs, but RemapDensityFieldAtlas takes the UVs first.
					RunImage(s, ctx, r.Count(), true, [&](CDesc *d, u32 a, u32 b)
							 { return d->RemapDensityFieldAtlas(SliceView(r, a, b), SliceView(uv, a, b), SliceView(index, a, b), Mode(filter)); }, ClampedUVs(r, uv));
				}

				void	SampleDensityAtlasBody(const TStridedMemoryView<CFloat2> &r, CSampler *s, const CIndices &index, s32 filter, const CParticleRandomContext *random, CParticleContext *ctx)
				{
					// The index is the only per-particle input here, and the fallback ignores it:
					// the random UVs then cover the whole [0, 1] square, not one sub-rectangle.
					RunImage(s, ctx, r.Count(), true, [&](CDesc *d, u32 a, u32 b)
							 { return d->SampleDensityFieldAtlas(SliceView(r, a, b), SliceView(index, a, b), Mode(filter), random, a); }, RandomUVs(r, random));
				}

				void	SubUVBody(const TStridedMemoryView<CFloat2> &r, CSampler *s, const CIndices &index, const CUVs &uv, s32 address, CParticleContext *ctx)
				{
					// Here the index does come before the UVs, unlike in RemapAtlasBody. Returning
					// the input UVs on failure amounts to treating the sub-rectangle as the full
					// image.
					RunImage(s, ctx, r.Count(), true, [&](CDesc *d, u32 a, u32 b)
							 { return d->TexelSubUVToGlobalUV(SliceView(r, a, b), SliceView(index, a, b), SliceView(uv, a, b), Mode(address)); }, SameUVs(r, uv));
				}

				void	UVToCoordsBody(const TStridedMemoryView<CInt2> &r, CSampler *s, const CUVs &uv, s32 address, CParticleContext *ctx)
				{
					// A failed run gets coordinates (0, 0), which cannot be told from a real hit
					// on that texel.
					RunImage(s, ctx, r.Count(), true, [&](CDesc *d, u32 a, u32 b) { return d->TexelUVToCoords(SliceView(r, a, b), SliceView(uv, a, b), Mode(address)); },
							 ZeroFill<BaseType_Int2>(r));
				}

				void	UVToFracBody(const TStridedMemoryView<CFloat2> &r, CSampler *s, const CUVs &uv, s32 address, CParticleContext *ctx)
				{
					RunImage(s, ctx, r.Count(), true, [&](CDesc *d, u32 a, u32 b) { return d->TexelUVToFrac(SliceView(r, a, b), SliceView(uv, a, b), Mode(address)); },
							 ZeroFill<BaseType_Float2>(r));
				}

				void	UVToIDBody(const TStridedMemoryView<s32> &r, CSampler *s, const CUVs &uv, s32 address, CParticleContext *ctx)
				{
					// As with the coordinates, a failed run yields 0, which is also a valid texel
					// ID.
					RunImage(s, ctx, r.Count(), true, [&](CDesc *d, u32 a, u32 b) { return d->TexelUVToID(SliceView(r, a, b), SliceView(uv, a, b), Mode(address)); },
							 ZeroFill<BaseType_Int>(r));
				}

				void	CoordsToUVBody(const TStridedMemoryView<CFloat2> &r, CSampler *s, const CCoords &c, CParticleContext *ctx)
				{
					// Texel coordinates are already integers, so neither a filter nor an address
					// mode is passed from here on.
					RunImage(s, ctx, r.Count(), true, [&](CDesc *d, u32 a, u32 b) { return d->TexelCoordsToUV(SliceView(r, a, b), SliceView(c, a, b)); }, ZeroFill<BaseType_Float2>(r));
				}

				void	CoordsToIDBody(const TStridedMemoryView<s32> &r, CSampler *s, const CCoords &c, CParticleContext *ctx)
				{
					RunImage(s, ctx, r.Count(), true, [&](CDesc *d, u32 a, u32 b) { return d->TexelCoordsToID(SliceView(r, a, b), SliceView(c, a, b)); }, ZeroFill<BaseType_Int>(r));
				}

				void	IDToUVBody(const TStridedMemoryView<CFloat2> &r, CSampler *s, const CIDs &ids, CParticleContext *ctx)
				{
					RunImage(s, ctx, r.Count(), true, [&](CDesc *d, u32 a, u32 b) { return d->TexelIDToUV(SliceView(r, a, b), SliceView(ids, a, b)); }, ZeroFill<BaseType_Float2>(r));
				}

				void	IDToCoordsBody(const TStridedMemoryView<CInt2> &r, CSampler *s, const CIDs &ids, CParticleContext *ctx)
				{
					RunImage(s, ctx, r.Count(), true, [&](CDesc *d, u32 a, u32 b) { return d->TexelIDToCoords(SliceView(r, a, b), SliceView(ids, a, b)); }, ZeroFill<BaseType_Int2>(r));
				}

				template<u32 _Type, typename T>
				void	ReadBody(const TStridedMemoryView<T> &r, CSampler *s, const CIDs &ids, CParticleContext *ctx)
				{
					// As in SampleBody, the tag picks the overload inside Read and must match T.
					const SParticleEvaluationBuffer	buffer(r, _Type);
					RunImage(s, ctx, r.Count(), true, [&](CDesc *d, u32 a, u32 b) { return d->Read(buffer.Slice(a, b), SliceView(ids, a, b)); }, ZeroFill<_Type>(r));
				}

				void	ReadChannelBody(const TStridedMemoryView<float> &r, CSampler *s, const CIDs &ids, s32 channel, CParticleContext *ctx)
				{
					// The channel is masked at the call, so a script's channel 4 reads channel 0.
					RunImage(s, ctx, r.Count(), true, [&](CDesc *d, u32 a, u32 b) { return d->ReadChannel(SliceView(r, a, b), SliceView(ids, a, b), Channel(channel)); },
							 ZeroFill<BaseType_Float>(r));
				}

				// Short names for the result views, which keep the entry signatures to one line.
				// In those signatures f is the filter, a the address mode, ch the channel, and k
				// either texel coordinates or texel IDs, as its type tells.
				typedef TStridedMemoryView<float>	RF1;
				typedef TStridedMemoryView<CFloat4>	RF4;
				typedef TStridedMemoryView<CFloat2>	RF2;
				typedef TStridedMemoryView<CInt2>	RI2;
				typedef TStridedMemoryView<s32>		RI;
				typedef const CParticleRandomContext	*PRnd;
				typedef CParticleContext			*PCtx;

				// ---- the entries: each opens its profiler scope ----

				void	GetterDimensionsStatic_Entry(const RF2 &r, CSampler *s) { QW_IMAGE_ENTRY_SCOPE("GetterDimensionsStatic_Entry"); Dimensions(r, s, nullptr); }
				// The context form differs from the Static one only in handing its context on,
				// which lets the runs resolve per effect instance.
				void	GetterDimensions_Entry(const RF2 &r, CSampler *s, PCtx c) { QW_IMAGE_ENTRY_SCOPE("GetterDimensions_Entry"); Dimensions(r, s, c); }
				void	GetterAtlasRectCountStatic_Entry(const TStridedMemoryView<u32> &r, CSampler *s) { QW_IMAGE_ENTRY_SCOPE("GetterAtlasRectCountStatic_Entry"); AtlasRectCount(r, s, nullptr); }
				void	GetterAtlasRectCount_Entry(const TStridedMemoryView<u32> &r, CSampler *s, PCtx c) { QW_IMAGE_ENTRY_SCOPE("GetterAtlasRectCount_Entry"); AtlasRectCount(r, s, c); }
				// The F1 and F4 variants exist because the result's element type is part of the
				// signature; the template argument must agree with the result view.
				void	SampleStatic_F1_Entry(const RF1 &r, CSampler *s, const CUVs &uv, s32 f, s32 a) { QW_IMAGE_ENTRY_SCOPE("SampleStatic_F1_Entry"); SampleBody<BaseType_Float>(r, s, uv, f, a, nullptr); }
				void	SampleStatic_F4_Entry(const RF4 &r, CSampler *s, const CUVs &uv, s32 f, s32 a) { QW_IMAGE_ENTRY_SCOPE("SampleStatic_F4_Entry"); SampleBody<BaseType_Float4>(r, s, uv, f, a, nullptr); }
				void	Sample_F1_Entry(const RF1 &r, CSampler *s, const CUVs &uv, s32 f, s32 a, PCtx c) { QW_IMAGE_ENTRY_SCOPE("Sample_F1_Entry"); SampleBody<BaseType_Float>(r, s, uv, f, a, c); }
				void	Sample_F4_Entry(const RF4 &r, CSampler *s, const CUVs &uv, s32 f, s32 a, PCtx c) { QW_IMAGE_ENTRY_SCOPE("Sample_F4_Entry"); SampleBody<BaseType_Float4>(r, s, uv, f, a, c); }
				void	SampleChannelStatic_Entry(const RF1 &r, CSampler *s, const CUVs &uv, s32 ch, s32 f, s32 a) { QW_IMAGE_ENTRY_SCOPE("SampleChannelStatic_Entry"); SampleChannelBody(r, s, uv, ch, f, a, nullptr); }
				void	SampleChannel_Entry(const RF1 &r, CSampler *s, const CUVs &uv, s32 ch, s32 f, s32 a, PCtx c) { QW_IMAGE_ENTRY_SCOPE("SampleChannel_Entry"); SampleChannelBody(r, s, uv, ch, f, a, c); }
				void	RemapDensityFieldStatic_Entry(const RF2 &r, CSampler *s, const CUVs &uv, s32 f) { QW_IMAGE_ENTRY_SCOPE("RemapDensityFieldStatic_Entry"); RemapBody(r, s, uv, f, nullptr); }
				void	RemapDensityField_Entry(const RF2 &r, CSampler *s, const CUVs &uv, s32 f, PCtx c) { QW_IMAGE_ENTRY_SCOPE("RemapDensityField_Entry"); RemapBody(r, s, uv, f, c); }
				// The random context stands after the script's own arguments and before the
				// particle context, the same order as in the names under which these entries are
				// registered.
				void	SampleDensityFieldStatic_Entry(const RF2 &r, CSampler *s, s32 f, PRnd rnd) { QW_IMAGE_ENTRY_SCOPE("SampleDensityFieldStatic_Entry"); SampleDensityBody(r, s, f, rnd, nullptr); }
				void	SampleDensityField_Entry(const RF2 &r, CSampler *s, s32 f, PRnd rnd, PCtx c) { QW_IMAGE_ENTRY_SCOPE("SampleDensityField_Entry"); SampleDensityBody(r, s, f, rnd, c); }
				void	RemapDensityFieldAtlasStatic_Entry(const RF2 &r, CSampler *s, const CIndices &i, const CUVs &uv, s32 f) { QW_IMAGE_ENTRY_SCOPE("RemapDensityFieldAtlasStatic_Entry"); RemapAtlasBody(r, s, i, uv, f, nullptr); }
				void	RemapDensityFieldAtlas_Entry(const RF2 &r, CSampler *s, const CIndices &i, const CUVs &uv, s32 f, PCtx c) { QW_IMAGE_ENTRY_SCOPE("RemapDensityFieldAtlas_Entry"); RemapAtlasBody(r, s, i, uv, f, c); }
				void	SampleDensityFieldAtlasStatic_Entry(const RF2 &r, CSampler *s, const CIndices &i, s32 f, PRnd rnd) { QW_IMAGE_ENTRY_SCOPE("SampleDensityFieldAtlasStatic_Entry"); SampleDensityAtlasBody(r, s, i, f, rnd, nullptr); }
				void	SampleDensityFieldAtlas_Entry(const RF2 &r, CSampler *s, const CIndices &i, s32 f, PRnd rnd, PCtx c) { QW_IMAGE_ENTRY_SCOPE("SampleDensityFieldAtlas_Entry"); SampleDensityAtlasBody(r, s, i, f, rnd, c); }
				void	TexelSubUVToGlobalUVStatic_Entry(const RF2 &r, CSampler *s, const CIndices &i, const CUVs &uv, s32 a) { QW_IMAGE_ENTRY_SCOPE("TexelSubUVToGlobalUVStatic_Entry"); SubUVBody(r, s, i, uv, a, nullptr); }
				void	TexelSubUVToGlobalUV_Entry(const RF2 &r, CSampler *s, const CIndices &i, const CUVs &uv, s32 a, PCtx c) { QW_IMAGE_ENTRY_SCOPE("TexelSubUVToGlobalUV_Entry"); SubUVBody(r, s, i, uv, a, c); }
				void	TexelUVToCoordsStatic_Entry(const RI2 &r, CSampler *s, const CUVs &uv, s32 a) { QW_IMAGE_ENTRY_SCOPE("TexelUVToCoordsStatic_Entry"); UVToCoordsBody(r, s, uv, a, nullptr); }
				void	TexelUVToCoords_Entry(const RI2 &r, CSampler *s, const CUVs &uv, s32 a, PCtx c) { QW_IMAGE_ENTRY_SCOPE("TexelUVToCoords_Entry"); UVToCoordsBody(r, s, uv, a, c); }
				void	TexelUVToFracStatic_Entry(const RF2 &r, CSampler *s, const CUVs &uv, s32 a) { QW_IMAGE_ENTRY_SCOPE("TexelUVToFracStatic_Entry"); UVToFracBody(r, s, uv, a, nullptr); }
				void	TexelUVToFrac_Entry(const RF2 &r, CSampler *s, const CUVs &uv, s32 a, PCtx c) { QW_IMAGE_ENTRY_SCOPE("TexelUVToFrac_Entry"); UVToFracBody(r, s, uv, a, c); }
				void	TexelUVToIDStatic_Entry(const RI &r, CSampler *s, const CUVs &uv, s32 a) { QW_IMAGE_ENTRY_SCOPE("TexelUVToIDStatic_Entry"); UVToIDBody(r, s, uv, a, nullptr); }
				void	TexelUVToID_Entry(const RI &r, CSampler *s, const CUVs &uv, s32 a, PCtx c) { QW_IMAGE_ENTRY_SCOPE("TexelUVToID_Entry"); UVToIDBody(r, s, uv, a, c); }
				void	TexelCoordsToUVStatic_Entry(const RF2 &r, CSampler *s, const CCoords &k) { QW_IMAGE_ENTRY_SCOPE("TexelCoordsToUVStatic_Entry"); CoordsToUVBody(r, s, k, nullptr); }
				void	TexelCoordsToUV_Entry(const RF2 &r, CSampler *s, const CCoords &k, PCtx c) { QW_IMAGE_ENTRY_SCOPE("TexelCoordsToUV_Entry"); CoordsToUVBody(r, s, k, c); }
				void	TexelCoordsToIDStatic_Entry(const RI &r, CSampler *s, const CCoords &k) { QW_IMAGE_ENTRY_SCOPE("TexelCoordsToIDStatic_Entry"); CoordsToIDBody(r, s, k, nullptr); }
				void	TexelCoordsToID_Entry(const RI &r, CSampler *s, const CCoords &k, PCtx c) { QW_IMAGE_ENTRY_SCOPE("TexelCoordsToID_Entry"); CoordsToIDBody(r, s, k, c); }
				void	TexelIDToUVStatic_Entry(const RF2 &r, CSampler *s, const CIDs &k) { QW_IMAGE_ENTRY_SCOPE("TexelIDToUVStatic_Entry"); IDToUVBody(r, s, k, nullptr); }
				void	TexelIDToUV_Entry(const RF2 &r, CSampler *s, const CIDs &k, PCtx c) { QW_IMAGE_ENTRY_SCOPE("TexelIDToUV_Entry"); IDToUVBody(r, s, k, c); }
				void	TexelIDToCoordsStatic_Entry(const RI2 &r, CSampler *s, const CIDs &k) { QW_IMAGE_ENTRY_SCOPE("TexelIDToCoordsStatic_Entry"); IDToCoordsBody(r, s, k, nullptr); }
				void	TexelIDToCoords_Entry(const RI2 &r, CSampler *s, const CIDs &k, PCtx c) { QW_IMAGE_ENTRY_SCOPE("TexelIDToCoords_Entry"); IDToCoordsBody(r, s, k, c); }
				// Reads address texels by ID, so they take no filter or address mode, but they
				// split into F1 and F4 just like the sampling entries.
				void	ReadStatic_F1_Entry(const RF1 &r, CSampler *s, const CIDs &k) { QW_IMAGE_ENTRY_SCOPE("ReadStatic_F1_Entry"); ReadBody<BaseType_Float>(r, s, k, nullptr); }
				void	ReadStatic_F4_Entry(const RF4 &r, CSampler *s, const CIDs &k) { QW_IMAGE_ENTRY_SCOPE("ReadStatic_F4_Entry"); ReadBody<BaseType_Float4>(r, s, k, nullptr); }
				void	Read_F1_Entry(const RF1 &r, CSampler *s, const CIDs &k, PCtx c) { QW_IMAGE_ENTRY_SCOPE("Read_F1_Entry"); ReadBody<BaseType_Float>(r, s, k, c); }
				void	Read_F4_Entry(const RF4 &r, CSampler *s, const CIDs &k, PCtx c) { QW_IMAGE_ENTRY_SCOPE("Read_F4_Entry"); ReadBody<BaseType_Float4>(r, s, k, c); }
				void	ReadChannelStatic_Entry(const RF1 &r, CSampler *s, const CIDs &k, s32 ch) { QW_IMAGE_ENTRY_SCOPE("ReadChannelStatic_Entry"); ReadChannelBody(r, s, k, ch, nullptr); }
				void	ReadChannel_Entry(const RF1 &r, CSampler *s, const CIDs &k, s32 ch, PCtx c) { QW_IMAGE_ENTRY_SCOPE("ReadChannel_Entry"); ReadChannelBody(r, s, k, ch, c); }

				// 18 functions, each without and with context, make 36 rows per type and 72 in
				// all. AppendType writes without comparing n to the array size, so a new row must
				// be counted here as well.
				constexpr u32	kRowsPerType = 36;
				constexpr u32	kImageBindingCount = 2 * kRowsPerType;

				// One type's rows: the forms without context, then with it; the
				// F4 entries serve "samplerTexture4", the F1 ones "samplerTexture1".
				void	AppendType(SFunctionEntry *out, u32 &n, const char *type, bool four)
				{
					// The key is the function name followed by its argument types; the sampler
					// itself is not spelled out. A sample call with UVs, filter and address thus
					// becomes sample_float2_int_int, and a form with context adds _pCtxI.
					out[n++] = { type, "dimensions", Bind(&GetterDimensionsStatic_Entry) };
					out[n++] = { type, "atlasRectCount", Bind(&GetterAtlasRectCountStatic_Entry) };
					// The two entries have different signatures, yet both arms of the conditional
					// need a common type, which Bind's result provides.
					out[n++] = { type, "sample_float2_int_int", four ? Bind(&SampleStatic_F4_Entry) : Bind(&SampleStatic_F1_Entry) };
					out[n++] = { type, "sampleChannel_float2_int_int_int", Bind(&SampleChannelStatic_Entry) };
					out[n++] = { type, "remapDensity_float2_int", Bind(&RemapDensityFieldStatic_Entry) };
					out[n++] = { type, "sampleDensity_int_RandCtx", Bind(&SampleDensityFieldStatic_Entry) };
					// The leading float is the sub-rectangle index; it alone separates this atlas
					// overload from remapDensity_float2_int above.
					out[n++] = { type, "remapDensity_float_float2_int", Bind(&RemapDensityFieldAtlasStatic_Entry) };
					out[n++] = { type, "sampleDensity_float_int_RandCtx", Bind(&SampleDensityFieldAtlasStatic_Entry) };
					out[n++] = { type, "texelSubUVToGlobalUV_float_float2_int", Bind(&TexelSubUVToGlobalUVStatic_Entry) };
					out[n++] = { type, "texelUVToCoords_float2_int", Bind(&TexelUVToCoordsStatic_Entry) };
					out[n++] = { type, "texelUVToFrac_float2_int", Bind(&TexelUVToFracStatic_Entry) };
					out[n++] = { type, "texelUVToID_float2_int", Bind(&TexelUVToIDStatic_Entry) };
					out[n++] = { type, "texelCoordsToUV_int2", Bind(&TexelCoordsToUVStatic_Entry) };
					out[n++] = { type, "texelCoordsToID_int2", Bind(&TexelCoordsToIDStatic_Entry) };
					out[n++] = { type, "texelIDToUV_int", Bind(&TexelIDToUVStatic_Entry) };
					out[n++] = { type, "texelIDToCoords_int", Bind(&TexelIDToCoordsStatic_Entry) };
					out[n++] = { type, "read_int", four ? Bind(&ReadStatic_F4_Entry) : Bind(&ReadStatic_F1_Entry) };
					out[n++] = { type, "readChannel_int_int", Bind(&ReadChannelStatic_Entry) };
					// From here the 18 rows above repeat in the same order with the context forms;
					// a function added to one half needs its row in the other.
					out[n++] = { type, "dimensions_pCtxI", Bind(&GetterDimensions_Entry) };
					out[n++] = { type, "atlasRectCount_pCtxI", Bind(&GetterAtlasRectCount_Entry) };
					out[n++] = { type, "sample_float2_int_int_pCtxI", four ? Bind(&Sample_F4_Entry) : Bind(&Sample_F1_Entry) };
					out[n++] = { type, "sampleChannel_float2_int_int_int_pCtxI", Bind(&SampleChannel_Entry) };
					out[n++] = { type, "remapDensity_float2_int_pCtxI", Bind(&RemapDensityField_Entry) };
					out[n++] = { type, "sampleDensity_int_RandCtx_pCtxI", Bind(&SampleDensityField_Entry) };
					out[n++] = { type, "remapDensity_float_float2_int_pCtxI", Bind(&RemapDensityFieldAtlas_Entry) };
					out[n++] = { type, "sampleDensity_float_int_RandCtx_pCtxI", Bind(&SampleDensityFieldAtlas_Entry) };
					out[n++] = { type, "texelSubUVToGlobalUV_float_float2_int_pCtxI", Bind(&TexelSubUVToGlobalUV_Entry) };
					out[n++] = { type, "texelUVToCoords_float2_int_pCtxI", Bind(&TexelUVToCoords_Entry) };
					out[n++] = { type, "texelUVToFrac_float2_int_pCtxI", Bind(&TexelUVToFrac_Entry) };
					out[n++] = { type, "texelUVToID_float2_int_pCtxI", Bind(&TexelUVToID_Entry) };
					out[n++] = { type, "texelCoordsToUV_int2_pCtxI", Bind(&TexelCoordsToUV_Entry) };
					out[n++] = { type, "texelCoordsToID_int2_pCtxI", Bind(&TexelCoordsToID_Entry) };
					out[n++] = { type, "texelIDToUV_int_pCtxI", Bind(&TexelIDToUV_Entry) };
					out[n++] = { type, "texelIDToCoords_int_pCtxI", Bind(&TexelIDToCoords_Entry) };
					out[n++] = { type, "read_int_pCtxI", four ? Bind(&Read_F4_Entry) : Bind(&Read_F1_Entry) };
					out[n++] = { type, "readChannel_int_int_pCtxI", Bind(&ReadChannel_Entry) };
				}

				struct SImageTable
				{
					SFunctionEntry	m_Entries[kImageBindingCount];
					// The initializer runs before the constructor body, so the first AppendType
					// starts at row 0.
					u32				m_Count = 0;

					SImageTable()
					{
						// The type name and the flag must agree: index 0 goes with the F1 entries
						// and fills rows 0 to 35, index 1 goes with the F4 entries and fills rows
						// 36 to 71.
						AppendType(m_Entries, m_Count, CParticleSamplerDescriptor_Image::SamplerTypeName(0), false);
						AppendType(m_Entries, m_Count, CParticleSamplerDescriptor_Image::SamplerTypeName(1), true);
					}
				};
			}

			TMemoryView<const SFunctionEntry>	ImageSamplerFunctionEntries()
			{
				// Built on the first call, with C++ guarding against two threads doing it at once.
				// The returned view points into this static table, so it stays valid after the
				// function returns.
				static const SImageTable	table;
				return TMemoryView<const SFunctionEntry>(table.m_Entries, table.m_Count);
			}

			bool	RegisterImageSamplerFunctions() { return RegisterFunctionTable(ImageSamplerFunctionEntries()); }
		}
	}
}
