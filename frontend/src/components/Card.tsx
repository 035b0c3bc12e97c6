import type { ReactNode } from "react";

export interface CardProps {
  title: ReactNode;
  icon?: ReactNode;
  /** Content at the right end of the header. */
  aside?: ReactNode;
  children?: ReactNode;
  headingLevel?: 2 | 3;
}

/** A `bw-card` section with its header row and title. */
export function Card({ title, icon, aside, children, headingLevel = 2 }: CardProps) {
  const Heading = headingLevel === 2 ? "h2" : "h3";
  return (
    <section className="bw-card">
      <div className="bw-card-header">
        <Heading className="bw-card-title">
          {icon}
          {title}
        </Heading>
        {aside}
      </div>
      {children}
    </section>
  );
}
