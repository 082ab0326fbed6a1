// The grid kernels of one processor variant: element loops for every format,
// filtering and size class, the batch paths of the power-of-two Point
// members, and the variant's two tables (kTable, named QW_VF_TABLE_NAME).
// Included inside the variant's namespace by each variant unit.
			namespace
			{
				static constexpr bool	FoldsSizes(u32 filter, bool pow2) { return pow2 && filter != Filter_Quadrilinear; }

				template<u32 _Format, u32 _Filter, bool _Pow2, bool _Time>
				void	ElementLoop(const u8 *voxels, const SCallConstants &k, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> *times,
									const TStridedMemoryView<CFloat3> &output, u32 first)
				{
					// A stride of 0 is one element, whatever the count.
					const u32	count = output.Stride() == 0 ? (output.Count() != 0 ? 1u : 0u) : output.Count();
					for (u32 i = first; i < count; ++i)
					{
						const float	t = _Time ? (*times)[i] : 0.0f;
						k.Store(output, i, SampleElement<_Format, _Filter, _Pow2, _Time>(voxels, k, positions[i], t));
					}
				}

				QW_FORCEINLINE bool	Aligned32(const void *p) { return (reinterpret_cast<ureg>(p) & 31u) == 0; }

				// Packed float3 views (and a time per element or one for all), every
				// pointer 32-byte aligned: what the batch steps load and store.
				template<bool _Time>
				QW_FORCEINLINE bool	BatchLayout(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> *times, const TStridedMemoryView<CFloat3> &output)
				{
					if (output.Stride() != 12 || positions.Stride() != 12 || !Aligned32(output.Data()) || !Aligned32(positions.Data()))
						return false;
					return !_Time || ((times->Stride() == 0 || times->Stride() == 4) && Aligned32(times->Data()));
				}

				// Power-of-two Point, four elements per step over packed, 32-byte aligned
				// views; returns the first element it left to the element loop.
				template<u32 _Format, bool _Time>
				u32		PointBatch(const u8 *voxels, const SCallConstants &k, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> *times,
								   const TStridedMemoryView<CFloat3> &output, u32 first)
				{
					if (!BatchLayout<_Time>(positions, times, output))
						return first;
					const u32	count = output.Count();
					const __m128	r0x = Splat(k.m_Rows[0], 0), r0y = Splat(k.m_Rows[0], 1), r0z = Splat(k.m_Rows[0], 2);
					const __m128	r1x = Splat(k.m_Rows[1], 0), r1y = Splat(k.m_Rows[1], 1), r1z = Splat(k.m_Rows[1], 2);
					const __m128	r2x = Splat(k.m_Rows[2], 0), r2y = Splat(k.m_Rows[2], 1), r2z = Splat(k.m_Rows[2], 2);
					const __m128	r3x = Splat(k.m_Rows[3], 0), r3y = Splat(k.m_Rows[3], 1), r3z = Splat(k.m_Rows[3], 2), r3w = Splat(k.m_Rows[3], 3);
					const __m128i	clampX = _mm_shuffle_epi32(k.m_ClampedI, _MM_SHUFFLE(0, 0, 0, 0));
					const __m128i	clampY = _mm_shuffle_epi32(k.m_ClampedI, _MM_SHUFFLE(1, 1, 1, 1));
					const __m128i	clampZ = _mm_shuffle_epi32(k.m_ClampedI, _MM_SHUFFLE(2, 2, 2, 2));
					const __m128	clampT = Splat(k.m_Clamped, 3);
					const __m128i	maxX = _mm_shuffle_epi32(k.m_MaxIndex, _MM_SHUFFLE(0, 0, 0, 0));
					const __m128i	maxY = _mm_shuffle_epi32(k.m_MaxIndex, _MM_SHUFFLE(1, 1, 1, 1));
					const __m128i	maxZ = _mm_shuffle_epi32(k.m_MaxIndex, _MM_SHUFFLE(2, 2, 2, 2));
					const __m128i	maxT = _mm_shuffle_epi32(k.m_MaxIndex, _MM_SHUFFLE(3, 3, 3, 3));
					const __m128	sizeT = Splat(k.m_Sizes, 3);
					const __m128i	s0 = _mm_cvtsi32_si128(s32(k.m_Shifts[0]));
					const __m128i	s1 = _mm_cvtsi32_si128(s32(k.m_Shifts[1]));
					const __m128i	s2 = _mm_cvtsi32_si128(s32(k.m_Shifts[2]));
					auto	axis = [](__m128 g, __m128i clamped, __m128i maxIndex)
					{
						const __m128i	cells = FloorI(g);
						return ClampI(SelectI(clamped, cells, _mm_and_si128(cells, maxIndex)), maxIndex);
					};
					auto	frames = [&](__m128 t)
					{
						const __m128	ut = _mm_mul_ps(t, r3w);
						const __m128	w = Select(clampT, ut, _mm_sub_ps(ut, FloorF(ut)));
						return _mm_sll_epi32(ClampI(FloorI(_mm_mul_ps(w, sizeT)), maxT), s2);
					};
					// With one time for every element the frame term is computed once.
					__m128i	frameTerm = _mm_setzero_si128();
					if (_Time && times->Stride() == 0 && count != 0)
						frameTerm = frames(_mm_set1_ps((*times)[0]));
					const float	*src = &positions[first].x();
					u32	i = first;
					for (; i + 4 <= count; i += 4, src += 12)
					{
						const __m128	p0 = _mm_load_ps(src), p1 = _mm_load_ps(src + 4), p2 = _mm_load_ps(src + 8);
						// x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3 -> one register per axis.
						const __m128	x = _mm_shuffle_ps(p0, _mm_shuffle_ps(p1, p2, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
						const __m128	y = _mm_shuffle_ps(_mm_shuffle_ps(p0, p1, _MM_SHUFFLE(0, 0, 1, 1)), _mm_shuffle_ps(p1, p2, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
						const __m128	z = _mm_shuffle_ps(_mm_shuffle_ps(p0, p1, _MM_SHUFFLE(1, 1, 2, 2)), p2, _MM_SHUFFLE(3, 0, 2, 0));
						// The element's order: (x·r0 + z·r2) + (y·r1 + r3).
						const __m128	gx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, r0x), _mm_mul_ps(z, r2x)), _mm_add_ps(_mm_mul_ps(y, r1x), r3x));
						const __m128	gy = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, r0y), _mm_mul_ps(z, r2y)), _mm_add_ps(_mm_mul_ps(y, r1y), r3y));
						const __m128	gz = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, r0z), _mm_mul_ps(z, r2z)), _mm_add_ps(_mm_mul_ps(y, r1z), r3z));
						__m128i	index = _mm_add_epi32(axis(gx, clampX, maxX), _mm_sll_epi32(axis(gy, clampY, maxY), s0));
						index = _mm_add_epi32(index, _mm_sll_epi32(axis(gz, clampZ, maxZ), s1));
						if (_Time)
							index = _mm_add_epi32(index, times->Stride() == 0 ? frameTerm : frames(_mm_load_ps(&(*times)[i])));
						const SLanes	lanes(index);
						for (u32 j = 0; j < 4; ++j)
							k.Store(output, i + j, Voxel<_Format>(voxels, u32(lanes.m_I[j])));
					}
					return i;
				}

				template<u32 _Format, u32 _Filter, bool _Pow2>
				bool	AtTimeKernel(const u8 *voxels, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> &times,
									 const TStridedMemoryView<CFloat3> &output, const CFloat4x4 &gridMatrix, const CFloat4x4 &outputRows,
									 const CUint4 &dims, const u32 *shifts, u32 clampMask)
				{
					const SCallConstants	k(gridMatrix, outputRows, dims, shifts, clampMask, FoldsSizes(_Filter, _Pow2));
					u32	first = 0;
					if constexpr (_Pow2 && _Filter == Filter_Point)
						first = PointBatch<_Format, true>(voxels, k, positions, &times, output, 0);
					ElementLoop<_Format, _Filter, _Pow2, true>(voxels, k, positions, &times, output, first);
					return true;
				}

				template<u32 _Format, u32 _Filter, bool _Pow2>
				bool	NoTimeKernel(const u8 *voxels, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &output,
									 const CFloat4x4 &gridMatrix, const CFloat4x4 &outputRows, const CUint4 &dims, const u32 *shifts, u32 clampMask)
				{
					if constexpr (_Filter == Filter_Trilinear && !_Pow2)
					{
						// Time 0 everywhere selects frame 0.
						static const float	kZero = 0.0f;
						const TStridedMemoryView<const float>	times(&kZero, positions.Count(), 0);
						return AtTimeKernel<_Format, Filter_Trilinear, false>(voxels, positions, times, output, gridMatrix, outputRows, dims, shifts, clampMask);
					}
					else
					{
						const SCallConstants	k(gridMatrix, outputRows, dims, shifts, clampMask, FoldsSizes(_Filter, _Pow2));
						u32	first = 0;
						if constexpr (_Pow2 && _Filter == Filter_Point)
						{
#if defined(QW_VF_AVX2)
							first = PointBatch8<_Format>(voxels, k, positions, output);
#endif
							first = PointBatch<_Format, false>(voxels, k, positions, nullptr, output, first);
						}
						ElementLoop<_Format, _Filter, _Pow2, false>(voxels, k, positions, nullptr, output, first);
						return true;
					}
				}

#define	QW_VF_NOTIME(F)		NoTimeKernel<F, Filter_Point, false>, NoTimeKernel<F, Filter_Point, true>
#define	QW_VF_NOTIME_TRI(F)	NoTimeKernel<F, Filter_Trilinear, false>, NoTimeKernel<F, Filter_Trilinear, true>
#define	QW_VF_TIME(F, M)	AtTimeKernel<F, M, false>, AtTimeKernel<F, M, true>

				const SKernelTable	kTable =
				{
					QW_VF_TABLE_NAME,
					{
						nullptr, nullptr, QW_VF_NOTIME(1), QW_VF_NOTIME(2), QW_VF_NOTIME(3),
						nullptr, nullptr, QW_VF_NOTIME_TRI(1), QW_VF_NOTIME_TRI(2), QW_VF_NOTIME_TRI(3),
					},
					{
						nullptr, nullptr, QW_VF_TIME(1, Filter_Point), QW_VF_TIME(2, Filter_Point), QW_VF_TIME(3, Filter_Point),
						nullptr, nullptr, QW_VF_TIME(1, Filter_Trilinear), QW_VF_TIME(2, Filter_Trilinear), QW_VF_TIME(3, Filter_Trilinear),
						nullptr, nullptr, QW_VF_TIME(1, Filter_Quadrilinear), QW_VF_TIME(2, Filter_Quadrilinear), QW_VF_TIME(3, Filter_Quadrilinear),
					},
				};

#undef	QW_VF_NOTIME
#undef	QW_VF_NOTIME_TRI
#undef	QW_VF_TIME
			}
